#pragma once
// Where the model files live on disk. Pure functions of the environment; any thread.
//
// The application folder is "$XDG_DATA_HOME/Wendra TTS" ($XDG_DATA_HOME defaults to
// ~/.local/share, and a relative value is ignored as the XDG rules say). Inside it:
// "Models" holds the installed files, "Downloads" the partial files of unfinished downloads.

#include <string>

namespace wendra::ModelStore {

std::string applicationDir();
std::string modelsDir();
std::string downloadsDir();

// voicePathIn(modelsDir(), voice); the id is not checked.
std::string voicePath(const std::string& voice);
// The voice-style file of `voice` in any models directory: modelsDir + "/voice_styles/" + voice + ".json".
std::string voicePathIn(const std::string& modelsDir, const std::string& voice);

}  // namespace wendra::ModelStore
