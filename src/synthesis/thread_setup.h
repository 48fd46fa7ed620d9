#pragma once
// How many threads ONNX Runtime may use for one model run, and whether its workers spin between
// pieces of work. The speech engine makes one environment with a thread pool of this size that
// all four sessions share; nothing here touches ONNX Runtime itself.
//
// Stateless functions; any thread.

#include <optional>
#include <string>

namespace wendra {

// The environment variable that overrides the number of threads (a whole number from 1 to 256).
inline constexpr const char* kThreadsVariable = "WENDRA_THREADS";

// Beyond this many threads per run the bench model set stops getting faster on the machines we
// measured (docs/benchmarks.md, "Threads"), while the CPU time keeps growing.
inline constexpr int kMaxUsefulThreads = 4;

struct ThreadSetup {
  int intraOpThreads = 1;     // threads per model run, the calling thread included
  bool allowSpinning = true;  // workers spin briefly before they sleep (they sleep when idle)
  bool chosenByUser = false;  // intraOpThreads is what WENDRA_THREADS asked for
};

// Whether `threads` spinning workers would have cores to themselves: the 1-minute load average
// plus `threads` fits the CPUs this process may use (cpu_budget.h). Spinning takes the next piece of a run at once
// where cores are free, and takes CPU from the run itself where they are not (docs/benchmarks.md, "Threads").
bool spinningPays(int threads);

// The cores this process may run on (its CPU affinity), each physical core counted once however
// many hardware threads it has, and no more than its CPU quota allows (cpu_budget.h). At least 1.
int physicalCoreCount();

// The number a WENDRA_THREADS value asks for, or nothing when it is not a whole number from 1 to
// 256 (surrounding blanks allowed).
std::optional<int> parseThreadCount(const std::string& value);

// The setup for this machine: the physical cores up to kMaxUsefulThreads, or what `override` (the
// value of WENDRA_THREADS, if set) asks for when it is valid; spinning where spinningPays.
ThreadSetup threadSetupFor(const std::optional<std::string>& override);

// threadSetupFor the process's WENDRA_THREADS.
ThreadSetup threadSetupFromEnvironment();

}  // namespace wendra
