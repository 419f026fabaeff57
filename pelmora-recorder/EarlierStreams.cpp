// SPDX-License-Identifier: GPL-3.0-or-later
#include "pelmora-recorder/EarlierStreams.h"

#include "notification-core/StreamLocation.h"
#include "pelmora-recorder/StreamFiles.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace pelmora {

namespace {

constexpr std::string_view streams[] = {StreamFiles::deliveryStream, StreamFiles::usageStream};
// Enough for every name a few programs could have left; beyond it the file stays.
constexpr int maxRenames = 1000;

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

std::vector<std::string> namesIn(int folder) {
    std::vector<std::string> names;
    const int listFd = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listFd < 0)
        return names;
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(listFd));
    if (!dir) {
        close(listFd);
        return names;
    }
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    return names;
}

// Moves one file; 0 when it is in the new place or gone already, else the errno.
int moveOne(int from, const std::string& name, int to) {
    if (renameat2(from, name.c_str(), to, name.c_str(), RENAME_NOREPLACE) == 0 || errno == ENOENT)
        return 0;
    if (errno != EEXIST)
        return errno;
    for (int n = 1; n <= maxRenames; ++n) {
        const std::string other = name + "-" + std::to_string(n);
        if (renameat2(from, name.c_str(), to, other.c_str(), RENAME_NOREPLACE) == 0 ||
            errno == ENOENT)
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// Removes the empty folder `name`; true when it is gone (also when another program
// removed it first).
bool removeEmpty(int parent, const char* name) {
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

} // namespace

EarlierStreamsMove moveEarlierStreams(const std::string& home, const std::string& dataFolder) {
    EarlierStreamsMove result;
    const auto leave = [&result](int error) {
        ++result.left;
        if (result.error == 0)
            result.error = error;
    };
    // The home folder itself may be a link; nothing below it is followed.
    std::vector<platform::UniqueFd> chain;
    chain.emplace_back(open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const char* name : earlierStreamsRootNames) {
        if (!chain.back())
            return result;
        chain.emplace_back(
            openat(chain.back().get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!chain.back())
        return result; // nothing was ever written there
    const int restricted = chain.back().get();

    bool streamRemoved = false;
    for (const auto stream : streams) {
        const std::string streamName(stream);
        const platform::UniqueFd streamFd(openat(restricted, streamName.c_str(),
                                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!streamFd)
            continue;
        const platform::UniqueFd local(
            openat(streamFd.get(), "local", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!local)
            continue;
        const auto names = namesIn(local.get());
        if (names.empty())
            continue; // an empty folder was not emptied by this move: it stays
        auto target = StreamFiles::openStreamFolder(dataFolder, stream, true);
        if (!target) {
            for (std::size_t i = 0; i < names.size(); ++i)
                leave(target.error());
            continue;
        }
        std::size_t moved = 0;
        for (const auto& name : names) {
            if (const int error = moveOne(local.get(), name, target->get()))
                leave(error);
            else
                ++moved;
        }
        result.moved += moved;
        if (moved > 0 && removeEmpty(streamFd.get(), "local") &&
            removeEmpty(restricted, streamName.c_str()))
            streamRemoved = true;
    }
    // Upwards, as long as each folder is left empty: restricted, streams, Biome, Library.
    if (streamRemoved)
        for (std::size_t level = chain.size() - 1; level > 0; --level)
            if (!removeEmpty(chain[level - 1].get(), earlierStreamsRootNames[level - 1]))
                break;
    return result;
}

} // namespace pelmora
