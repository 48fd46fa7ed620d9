/*
 * Turns the writer's two callbacks into futures: each shared promise outlives the function inside
 * the callback and finishes when the writer calls it.
 */
#include "speech/audio_file_futures.h"

#include <memory>

#include <QPromise>

#include "export/audio_file_writer.h"

namespace wendra {

QFuture<void> whenWriterReady(AudioFileWriter& writer) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> future = promise->future();
  writer.whenReady([promise] { promise->finish(); });
  return future;
}

QFuture<void> finishWriter(AudioFileWriter& writer) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> future = promise->future();
  writer.finishThen([promise](std::exception_ptr failure) {
    // Set before finish, so the completed future rethrows the writer's error.
    if (failure) promise->setException(failure);
    promise->finish();
  });
  return future;
}

}  // namespace wendra
