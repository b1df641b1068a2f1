// SPDX-License-Identifier: MIT
// Writing a small file so that a crash never leaves half of it: the
// registry and the platform's settings file (zelvora.conf) both save this way.
#pragma once

#include <string>

namespace osp::rt {

// Replaces path with contents atomically: a temporary file beside the
// target (path.tmp.PID.RANDOM), flushed, renamed over it, the folder
// flushed. A symbolic link is written through to the file it points at,
// which keeps its mode (and, for root, its owner); a new file gets 0600.
// 0, or the errno with step naming what failed ("write", "rename", ...).
// The caller holds whatever lock keeps other writers out.
int replace_file(const std::string& path, const std::string& contents, const char** step);

// Removes what an interrupted replace_file of path left beside it (and
// beside the file a link of that name points at).
void remove_stale_temps(const std::string& path);

// Renames an unreadable path aside to path.broken (or .broken.1, .2, ...),
// never replacing anything. 0 with aside set, or an errno.
int move_aside(const std::string& path, std::string& aside);

// mkdir -p with mode 0700; 0 or the errno of the step that failed.
int make_dirs(const std::string& dir);

}  // namespace osp::rt
