#pragma once
// How much CPU this process may use, as opposed to how many CPUs the machine has: the CPUs of its
// affinity mask (`taskset`, a container's cpuset) and the CPU quota of its control group (cgroup
// v2 `cpu.max`, or v1 `cpu.cfs_quota_us` over `cpu.cfs_period_us`), the tightest quota anywhere up
// the group's hierarchy. Thread counts made for CPUs the process cannot use only take turns on the
// ones it can, and spinning workers then burn the run's own time.
//
// Stateless functions that read /proc and /sys each time they are called; any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace wendra {

// The CPUs the calling thread may run on (its affinity mask), capped by the cgroup's CPU quota
// rounded up to whole CPUs. At least 1.
int usableCpuCount();

// The CPUs a cgroup v2 `cpu.max` text grants: "150000 100000" → 1.5; nothing for "max …" (no
// quota) and for text that is not of that form.
std::optional<double> parseCpuMax(std::string_view text);

// The tightest CPU quota (in CPUs) of the control group at `groupPath` below `mountPoint` and of
// each of its ancestors up to the mount point itself: `cpu.max` in a cgroup v2 hierarchy,
// `cpu.cfs_quota_us` / `cpu.cfs_period_us` in a v1 `cpu` hierarchy. Nothing when none sets one.
std::optional<double> cgroupCpuQuota(const std::filesystem::path& mountPoint, const std::string& groupPath,
                                     bool version2);

// The tightest CPU quota of this process's own control groups (found through /proc/self/cgroup
// and /proc/self/mountinfo), or nothing.
std::optional<double> processCpuQuota();

}  // namespace wendra
