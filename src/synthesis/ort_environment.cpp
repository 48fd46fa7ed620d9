#include "synthesis/ort_environment.h"

#include "synthesis/ort_error.h"

namespace wendra {

std::unique_ptr<Ort::Env> makeOrtEnvironment(const ThreadSetup& setup) {
  return callOrt([&] {
    Ort::ThreadingOptions threading;
    threading.SetGlobalIntraOpNumThreads(setup.intraOpThreads);
    threading.SetGlobalInterOpNumThreads(1);
    // Either way the workers sleep once a run is over and a short spin finds nothing, so an idle
    // application uses no CPU (see spinningPays for when the spin is worth it).
    threading.SetGlobalSpinControl(setup.allowSpinning ? 1 : 0);
    return std::make_unique<Ort::Env>(threading, ORT_LOGGING_LEVEL_WARNING, "wendra");
  });
}

}  // namespace wendra
