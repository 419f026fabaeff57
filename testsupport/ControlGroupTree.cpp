// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport/ControlGroupTree.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

// Builds a group folder of its own under the cgroup2 mount and takes it down again. The
// constructor finds the mount and makes the top folder, or records an error that turns make into a
// no-op. make notes each folder it creates in made_, which the destructor walks after killing what
// still runs there.
std::string unifiedMount() {
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        // The number of optional fields before the separator varies, so the file system type is
        // found by the separator and not by counting.
        const auto separator = line.find(" - ");
        if (separator == std::string::npos || line.compare(separator + 3, 8, "cgroup2 ") != 0)
            continue;
        std::istringstream fields(line.substr(0, separator));
        std::string id, parent, device, root, mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        return mountPoint;
    }
    return {};
}

} // namespace

ControlGroupTree::ControlGroupTree() {
    mount_ = unifiedMount();
    if (mount_.empty()) {
        error_ = "no unified control group hierarchy (cgroup2) is mounted";
        return;
    }
    std::random_device random;
    top_ = "/test-" + std::to_string(random() % 1000000000);
    if (::mkdir((mount_ + top_).c_str(), 0755) != 0) {
        error_ = "the control group hierarchy at " + mount_ +
                 " is not writable here: " + std::strerror(errno);
        // An empty top_ tells the destructor that there is nothing to kill or remove.
        top_.clear();
        return;
    }
    made_.push_back(top_);
}

ControlGroupTree::~ControlGroupTree() {
    if (top_.empty())
        return;
    // Everything below goes at once; the folders can be removed once they are empty.
    std::ofstream(mount_ + top_ + "/cgroup.kill") << "1";
    // Reverse order removes children before their parents, since rmdir refuses a group that still
    // has groups below it.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        const std::string path = mount_ + *it;
        // Killed processes take a moment to leave, and rmdir gives EBUSY until then. 200 tries 10
        // ms apart wait about 2 seconds per group; any other error ends the tries.
        for (int attempt = 0; attempt < 200 && ::rmdir(path.c_str()) != 0 && errno == EBUSY;
             ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string ControlGroupTree::make(const std::string& relative) {
    if (!ok())
        return {};
    std::string path = top_;
    std::istringstream steps(relative);
    for (std::string step; std::getline(steps, step, '/');) {
        path += "/" + step;
        if (::mkdir((mount_ + path).c_str(), 0755) != 0) {
            if (errno != EEXIST)
                return {};
        } else {
            // Only new folders are noted: make("a/b") and then make("a/c") record "a" once.
            made_.push_back(path);
        }
    }
    return path;
}

bool ControlGroupTree::move(pid_t pid, const std::string& group) const {
    std::ofstream procs(mount_ + group + "/cgroup.procs");
    // The flush makes the kernel's answer to the write show in the stream state before it is
    // tested.
    procs << pid << std::flush;
    return bool(procs);
}

} // namespace testsupport
