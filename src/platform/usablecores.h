#pragma once

#include <QByteArray>

namespace platform {

// The cores this process may use, at least one: those its CPU affinity allows (taskset), fewer
// where the CPU quota of its control group or of a group above it allows less (a container's
// CPU limit), rounded up. The affinity is read at each call, the quota at most once a second: the process
// may be moved meanwhile.
int usableCores();

// The cores the quota allows, 0 when no quota applies: mountInfo and ownGroups are the texts of
// /proc/self/mountinfo and /proc/self/cgroup; the quota files are read where mountInfo says.
int coresByQuota(const QByteArray &mountInfo, const QByteArray &ownGroups);

} // namespace platform
