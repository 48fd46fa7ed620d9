#pragma once
// Texts the window shows in more than one place, and the word for "this computer" that they use.

namespace wendra::ui {

// Where the app runs, in the user's words; the texts below say "on your computer".
inline constexpr const char* kYourComputer = "your computer";

inline constexpr const char* kAppName = "Wendra TTS";

// The settings sheet's two outcomes of "Re-check files".
inline constexpr const char* kAllFilesPresent = "All model files are present and the right size.";
inline constexpr const char* kSomeFilesMissing = "Some files are missing or incomplete.";

}  // namespace wendra::ui
