// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private sub-tree of the machine's unified control group hierarchy (cgroup v2), for
// tests that need real groups: "test-<random>" below the hierarchy's root, found
// through /proc/self/mountinfo. Groups are made below it, processes moved in, and on
// destruction whatever still runs in the sub-tree is killed and every folder removed.
// Where no writable hierarchy exists (not root, no cgroup2 mount), ok() is false and
// error() says why, for a visible skip.

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class ControlGroupTree {
public:
    ControlGroupTree();
    ~ControlGroupTree();
    ControlGroupTree(const ControlGroupTree&) = delete;
    ControlGroupTree& operator=(const ControlGroupTree&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // Where the hierarchy is mounted ("/sys/fs/cgroup/unified").
    const std::string& mount() const { return mount_; }

    // Makes the groups of `relative` ("user.slice/app.slice/x.scope") below the tree's
    // own folder and gives the last one's path as a process's cgroup file names it
    // ("/test-…/user.slice/app.slice/x.scope"); empty on failure.
    std::string make(const std::string& relative);
    // Moves a process into a group that make() gave.
    bool move(pid_t pid, const std::string& group) const;

private:
    std::string mount_, top_, error_; // top_: the tree's own group path
    std::vector<std::string> made_;   // group paths, in the order made
};

} // namespace testsupport
