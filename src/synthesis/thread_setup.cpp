/*
 * Chooses ONNX Runtime's intra-op thread count and whether its threads spin. The default is the
 * number of distinct physical cores in the process's affinity mask, read from the sysfs topology
 * and capped by usableCpuCount and kMaxUsefulThreads. A valid override from the environment
 * variable replaces that default. Spinning is allowed only while the one-minute load plus the
 * chosen threads fits within the usable CPUs.
 */
#include "synthesis/thread_setup.h"

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>
#include <utility>

#include "synthesis/cpu_budget.h"

namespace wendra {

namespace {

std::optional<int> readNumber(const std::string& path) {
  // A missing file or one without a leading integer gives no value.
  std::ifstream file(path);
  int value = 0;
  if (file >> value) return value;
  return std::nullopt;
}

}  // namespace

int physicalCoreCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // hardware_concurrency may return 0, hence the floor of 1.
  const int logical = std::max(1u, std::thread::hardware_concurrency());
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return logical;
  // A core is its package and its core number; hardware threads of one core share both.
  std::set<std::pair<int, int>> cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    const std::string topology = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    std::optional<int> package = readNumber(topology + "physical_package_id");
    std::optional<int> core = readNumber(topology + "core_id");
    // Without the topology (some containers hide it) every allowed CPU counts as a core.
    if (!package || !core) return usableCpuCount();
    // Eight allowed CPUs on four cores with two hardware threads each give four pairs, so four
    // cores.
    cores.emplace(*package, *core);
  }
  // A CPU quota caps them further: threads beyond it would only take turns.
  return std::clamp(static_cast<int>(cores.size()), 1, usableCpuCount());
}

std::optional<int> parseThreadCount(const std::string& value) {
  std::size_t begin = 0;
  std::size_t end = value.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(value[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(value[end - 1]))) --end;
  int count = 0;
  const char* first = value.data() + begin;
  const char* last = value.data() + end;
  auto [stop, error] = std::from_chars(first, last, count);
  // Surrounding white space is accepted, so "  8 " gives 8, while "", "8x", "0" and "300" give no
  // value.
  if (first == last || error != std::errc() || stop != last || count < 1 || count > 256) return std::nullopt;
  return count;
}

bool spinningPays(int threads) {
  double load = 0;
  // A failed load reading means no spinning; with a load of 2.5, 4 threads and 8 usable CPUs, 6.5
  // ≤ 8, so spinning is allowed.
  if (getloadavg(&load, 1) != 1) return false;
  return load + threads <= static_cast<double>(usableCpuCount());
}

ThreadSetup threadSetupFor(const std::optional<std::string>& override) {
  ThreadSetup setup;
  setup.intraOpThreads = std::min(physicalCoreCount(), kMaxUsefulThreads);
  if (override) {
    // An invalid override is ignored silently: the default stays and chosenByUser remains false.
    if (std::optional<int> asked = parseThreadCount(*override)) {
      setup.intraOpThreads = *asked;
      setup.chosenByUser = true;
    }
  }
  setup.allowSpinning = spinningPays(setup.intraOpThreads);
  return setup;
}

ThreadSetup threadSetupFromEnvironment() {
  const char* value = std::getenv(kThreadsVariable);
  // When the variable is unset, the default count is used.
  return threadSetupFor(value ? std::optional<std::string>(value) : std::nullopt);
}

}  // namespace wendra
