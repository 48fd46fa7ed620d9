// How many CPUs the process may use: the quota files of both cgroup versions (fed as files), and
// for real, an affinity mask set on a thread and a CPU quota on a control group made for the test
// (where the machine lets the test make one).

#include "synthesis/cpu_budget.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"
#include "synthesis/thread_setup.h"

namespace wendra {
namespace {

TEST(CpuBudgetTest, ReadsCpuMax) {
  const struct {
    const char* text;
    std::optional<double> cpus;
  } cases[] = {
      {"max 100000\n", std::nullopt}, {"200000 100000\n", 2.0},     {"150000 100000", 1.5},
      {"50000 100000\n", 0.5},        {"max", std::nullopt},        {"", std::nullopt},
      {"0 100000", std::nullopt},     {"-1 100000", std::nullopt},  {"100000 0", std::nullopt},
      {"100000 abc", std::nullopt},   {"1e5 100000", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseCpuMax(c.text), c.cpus);
  }
}

// The tightest quota of the group and its ancestors counts; groups without one do not.
TEST(CpuBudgetTest, TheTightestQuotaUpTheHierarchyCounts) {
  test::TempDir dir;
  auto write = [&](const std::string& relative, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(dir.file(relative)).parent_path());
    dir.write(relative, text);
  };
  // cgroup v2
  write("v2/cpu.max", "max 100000\n");
  write("v2/user.slice/cpu.max", "300000 100000\n");
  write("v2/user.slice/app/cpu.max", "max 100000\n");
  write("v2/user.slice/app/tight/cpu.max", "120000 100000\n");
  const std::filesystem::path v2 = dir.file("v2");
  EXPECT_EQ(cgroupCpuQuota(v2, "/", true), std::nullopt);
  EXPECT_EQ(cgroupCpuQuota(v2, "/user.slice/app", true), 3.0);
  EXPECT_EQ(cgroupCpuQuota(v2, "/user.slice/app/tight", true), 1.2);
  EXPECT_EQ(cgroupCpuQuota(v2, "/user.slice/app/gone", true), 3.0);  // a group that vanished meanwhile
  // cgroup v1's cpu controller: -1 is no quota
  write("v1/cpu.cfs_quota_us", "-1\n");
  write("v1/cpu.cfs_period_us", "100000\n");
  write("v1/docker/cpu.cfs_quota_us", "250000\n");
  write("v1/docker/cpu.cfs_period_us", "100000\n");
  write("v1/docker/inner/cpu.cfs_quota_us", "-1\n");
  write("v1/docker/inner/cpu.cfs_period_us", "100000\n");
  const std::filesystem::path v1 = dir.file("v1");
  EXPECT_EQ(cgroupCpuQuota(v1, "/", false), std::nullopt);
  EXPECT_EQ(cgroupCpuQuota(v1, "/docker/inner", false), 2.5);
}

// `taskset -c 0,1` in effect: the thread's own affinity mask.
TEST(CpuBudgetTest, CountsTheCpusOfTheAffinityMask) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  EXPECT_EQ(usableCpuCount(),
            std::min<int>(static_cast<int>(cpus.size()),
                          processCpuQuota() ? static_cast<int>(std::ceil(*processCpuQuota())) : 1024));
  if (cpus.size() < 3) GTEST_SKIP() << "needs three CPUs to pin to two";
  int pinnedCount = 0;
  int pinnedCores = 0;
  std::thread pinned([&] {
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(cpus[0], &two);
    CPU_SET(cpus[1], &two);
    if (sched_setaffinity(0, sizeof two, &two) != 0) return;
    pinnedCount = usableCpuCount();
    pinnedCores = physicalCoreCount();
  });
  pinned.join();
  EXPECT_EQ(pinnedCount, 2);
  EXPECT_GE(pinnedCores, 1);
  EXPECT_LE(pinnedCores, 2);
}

// Where the writer of a control group's cpu quota lives, for the process itself; nothing where
// this machine offers none to write (no cpu controller, no permission).
struct CpuGroup {
  std::filesystem::path home;   // the group the process is in
  std::filesystem::path child;  // made for the test
  bool version2 = false;
};

std::optional<std::filesystem::path> mountOf(bool version2) {
  std::ifstream mountinfo("/proc/self/mountinfo");
  for (std::string line; std::getline(mountinfo, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, options, field;
    fields >> id >> parent >> device >> root >> point >> options;
    while (fields >> field && field != "-") {
    }
    std::string type, source, superOptions;
    fields >> type >> source >> superOptions;
    if (root != "/") continue;
    if (version2 && type == "cgroup2") return point;
    if (!version2 && type == "cgroup" && ("," + superOptions + ",").find(",cpu,") != std::string::npos) return point;
  }
  return std::nullopt;
}

std::optional<CpuGroup> makeCpuGroup() {
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const bool version2 = controllers.empty();
    if (!version2 && ("," + controllers + ",").find(",cpu,") == std::string::npos) continue;
    const std::optional<std::filesystem::path> mount = mountOf(version2);
    if (!mount) continue;
    CpuGroup group;
    group.version2 = version2;
    group.home = *mount / std::filesystem::path(line.substr(second + 1)).relative_path();
    if (version2) {
      std::ifstream available(group.home / "cgroup.subtree_control");
      std::string enabled;
      std::getline(available, enabled);
      if ((" " + enabled + " ").find(" cpu ") == std::string::npos) continue;
    }
    group.child = group.home / ("wendra-cpu-budget-test-" + std::to_string(::getpid()));
    std::error_code error;
    if (!std::filesystem::create_directory(group.child, error)) continue;
    return group;
  }
  return std::nullopt;
}

bool writeTo(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// A real quota of two CPUs on a group made for the test, with this process moved into it for the
// time of the count.
TEST(CpuBudgetTest, CountsACpuQuotaOfTheProcesssControlGroup) {
  std::optional<CpuGroup> group = makeCpuGroup();
  if (!group) GTEST_SKIP() << "no control group with a cpu controller to make here";
  const bool quotaSet = group->version2 ? writeTo(group->child / "cpu.max", "200000 100000")
                                        : writeTo(group->child / "cpu.cfs_quota_us", "200000") &&
                                              writeTo(group->child / "cpu.cfs_period_us", "100000");
  const std::string pid = std::to_string(::getpid());
  const bool moved = quotaSet && writeTo(group->child / "cgroup.procs", pid);
  std::optional<double> quota;
  int count = 0;
  int cores = 0;
  if (moved) {
    quota = processCpuQuota();
    count = usableCpuCount();
    cores = physicalCoreCount();
    writeTo(group->home / "cgroup.procs", pid);
  }
  std::filesystem::remove(group->child);
  if (!moved) GTEST_SKIP() << "the machine did not let the test set a quota and join the group";
  EXPECT_EQ(quota, 2.0);
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(count, std::min(2, CPU_COUNT(&allowed)));
  EXPECT_LE(cores, 2);
}

}  // namespace
}  // namespace wendra
