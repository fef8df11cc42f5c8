// Finding the processes that descend from the host in a snapshot of the system's processes.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

// One process of a snapshot. `created` is its creation time (any clock that orders processes,
// for example FILETIME ticks), or nothing when it could not be read.
struct ProcessRecord {
    uint32_t id = 0;
    uint32_t parent_id = 0;
    std::optional<uint64_t> created;
};

// A process whose identity is known for sure: the host itself, or a browser process whose
// handle has been held open since it was reported.
struct ProcessRoot {
    uint32_t id = 0;
    std::optional<uint64_t> created;
};

// The host's descendants, then each extra root that is not yet listed (and not the host) with its
// own descendants. Within one root: direct children in snapshot order, then depth first from the
// last child found. Every ID appears once, the host's never.
//
// A snapshot names parents by ID only, and IDs are reused: a process whose recorded parent ID now
// belongs to one of ours may have been started by an older, unrelated process. A child therefore
// counts only when both creation times are known and it was created at or after its parent.
std::vector<uint32_t> collect_descendants(const std::vector<ProcessRecord>& snapshot, const ProcessRoot& host,
                                          const std::vector<ProcessRoot>& extra_roots = {});
