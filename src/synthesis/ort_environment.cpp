#include "synthesis/ort_environment.h"

#include "synthesis/ort_error.h"

namespace wendra {

std::unique_ptr<Ort::Env> makeOrtEnvironment(const ThreadSetup& setup) {
  return callOrt([&] {
    Ort::ThreadingOptions threading;
    threading.SetGlobalIntraOpNumThreads(setup.intraOpThreads);
    threading.SetGlobalInterOpNumThreads(1);
    // Spinning workers take the next piece of a run at once; with spinning off they sleep and are
    // woken, which costs wall time (docs/benchmarks.md). Either way they sleep once a run is over
    // and a short spin finds nothing, so an idle application uses no CPU.
    threading.SetGlobalSpinControl(setup.allowSpinning ? 1 : 0);
    return std::make_unique<Ort::Env>(threading, ORT_LOGGING_LEVEL_WARNING, "wendra");
  });
}

}  // namespace wendra
