#pragma once
// The ONNX Runtime environment of the application's sessions: logging at warning level and one
// global thread pool (`setup.intraOpThreads` threads, the calling thread included; inter-op work
// sequential) that every session made with SessionTuning::sharedThreadPool runs on, instead of a
// pool per session.
//
// ONNX Runtime keeps one environment per process: while one exists, making another returns it
// again with its first thread setup. Callers make it the same way everywhere (the speech engine
// is the only one in the application). Any thread.

#include <memory>

#include <onnxruntime_cxx_api.h>

#include "synthesis/thread_setup.h"

namespace wendra {

std::unique_ptr<Ort::Env> makeOrtEnvironment(const ThreadSetup& setup);

}  // namespace wendra
