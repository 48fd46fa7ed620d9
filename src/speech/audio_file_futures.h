#pragma once
// The two waits of an AudioFileWriter (export/audio_file_writer.h) as futures, for a coroutine on a
// thread that must keep answering while a compressed file's encoder catches up: the window's UI
// thread during Export Audio, the tool's event loop that takes Ctrl+C. Awaited with QCoro, they
// resume the coroutine on its own thread.
//
// Stateless functions; call them from the thread that calls the writer. The writer must live until
// the future has completed, or be cancelled (which completes it). They use the writer through its
// interface only, so this library does not link the encoders: the programs that export do.

#include <QFuture>

namespace wendra {

class AudioFileWriter;

// Completes once `writer.append` would not wait.
QFuture<void> whenWriterReady(AudioFileWriter& writer);

// Completes once the file is in place, or fails with the writer's error (the "App.SynthesisError"
// `stopped` error when the writer was cancelled first).
QFuture<void> finishWriter(AudioFileWriter& writer);

}  // namespace wendra
