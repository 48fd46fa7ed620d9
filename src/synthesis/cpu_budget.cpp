/*
 * Works out how many CPUs the process may really use: the hardware thread count, narrowed by the
 * scheduler affinity mask and then by any cgroup CPU quota. The quota search reads the process's
 * groups from /proc/self/cgroup and finds each hierarchy's mount in /proc/self/mountinfo. It then
 * walks from the group up to the mounted root and keeps the smallest quota found. cgroup v2 reads
 * cpu.max; v1 divides cpu.cfs_quota_us by cpu.cfs_period_us.
 */
#include "synthesis/cpu_budget.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace wendra {

namespace {

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  // A missing or unreadable file gives no value, not an error, so callers treat it as no quota at
  // that level.
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::optional<long long> parseWholeNumber(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The quota set in one group's folder, if any.
std::optional<double> quotaIn(const std::filesystem::path& group, bool version2) {
  if (version2) {
    std::optional<std::string> text = readFile(group / "cpu.max");
    return text ? parseCpuMax(*text) : std::nullopt;
  }
  std::optional<std::string> quota = readFile(group / "cpu.cfs_quota_us");
  std::optional<std::string> period = readFile(group / "cpu.cfs_period_us");
  if (!quota || !period) return std::nullopt;
  std::optional<long long> q = parseWholeNumber(*quota);
  std::optional<long long> p = parseWholeNumber(*period);
  if (!q || !p || *q <= 0 || *p <= 0) return std::nullopt;  // -1: no quota
  // Worked: a quota of 150000 over a period of 100000 gives 1.5 CPUs.
  return static_cast<double>(*q) / static_cast<double>(*p);
}

struct Mount {
  std::string root;  // the part of the hierarchy mounted there
  std::filesystem::path point;
};

// Where the cgroup v2 hierarchy, or the v1 hierarchy that holds the `cpu` controller, is mounted.
std::optional<Mount> cgroupMount(bool version2) {
  std::ifstream mountinfo("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mountinfo, line)) {
    // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER_OPTIONS
    std::istringstream fields(line);
    std::string id, parent, device, root, point, options, field;
    fields >> id >> parent >> device >> root >> point >> options;
    // The number of optional fields varies, so they are skipped up to the '-' separator that
    // precedes the type.
    while (fields >> field && field != "-") {
    }
    std::string type, source, superOptions;
    fields >> type >> source >> superOptions;
    if (version2 ? type != "cgroup2" : type != "cgroup") continue;
    if (!version2) {
      std::istringstream list(superOptions);
      bool hasCpu = false;
      // A v1 mount lists its controllers among its super options, such as "rw,cpu,cpuacct";
      // without "cpu" it holds no quota files.
      for (std::string option; std::getline(list, option, ',');) hasCpu |= option == "cpu";
      if (!hasCpu) continue;
    }
    return Mount{root, point};
  }
  return std::nullopt;
}

std::optional<double> tighter(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

std::optional<double> parseCpuMax(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view quota = text.substr(0, space);
  const std::optional<long long> period = parseWholeNumber(text.substr(space + 1));
  // An unlimited group reads "max 100000"; "50000 100000" gives 0.5.
  if (quota == "max" || !period || *period <= 0) return std::nullopt;
  const std::optional<long long> q = parseWholeNumber(quota);
  if (!q || *q <= 0) return std::nullopt;
  return static_cast<double>(*q) / static_cast<double>(*period);
}

std::optional<double> cgroupCpuQuota(const std::filesystem::path& mountPoint, const std::string& groupPath,
                                     bool version2) {
  std::optional<double> tightest;
  // Turning "/a/b" into "a/b" lets the path be appended to the mount point instead of replacing
  // it.
  std::filesystem::path relative = std::filesystem::path(groupPath).relative_path().lexically_normal();
  for (;;) {
    // Every ancestor's limit also binds. "a/b" reads a/b, then a, then the mount point itself
    // (empty path) before stopping.
    tightest = tighter(tightest, quotaIn(mountPoint / relative, version2));
    if (relative.empty() || relative == ".") break;
    relative = relative.has_parent_path() ? relative.parent_path() : std::filesystem::path();
  }
  return tightest;
}

std::optional<double> processCpuQuota() {
  std::ifstream groups("/proc/self/cgroup");
  std::optional<double> tightest;
  std::string line;
  while (std::getline(groups, line)) {
    // ID:CONTROLLERS:PATH; v2 is "0::PATH".
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    // A v2 line has hierarchy ID 0 and an empty controller list; any other line counts only when
    // it names the cpu controller.
    bool version2 = line.compare(0, first, "0") == 0 && controllers.empty();
    if (!version2) {
      std::istringstream list(controllers);
      bool hasCpu = false;
      for (std::string controller; std::getline(list, controller, ',');) hasCpu |= controller == "cpu";
      if (!hasCpu) continue;
    }
    const std::optional<Mount> mount = cgroupMount(version2);
    if (!mount) continue;
    // Inside a cgroup namespace or a container the mount shows only part of the hierarchy.
    std::string below = path;
    if (mount->root != "/") {
      // A group outside the mounted root cannot be reached through this mount, so its line is
      // skipped; otherwise the root prefix is stripped off.
      if (below.compare(0, mount->root.size(), mount->root) != 0) continue;
      below = below.substr(mount->root.size());
    }
    tightest = tighter(tightest, cgroupCpuQuota(mount->point, below, version2));
  }
  return tightest;
}

int usableCpuCount() {
  // hardware_concurrency may return 0, hence the floor of one.
  int cpus = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cpus = std::max(1, CPU_COUNT(&allowed));
  if (std::optional<double> quota = processCpuQuota()) {
    // The quota is rounded up, less a tiny margin so that a division result a hair above a whole
    // number stays that number. 1.5 becomes 2, and a quota below one CPU still allows 1.
    cpus = std::min(cpus, std::max(1, static_cast<int>(std::ceil(*quota - 1e-9))));
  }
  return cpus;
}

}  // namespace wendra
