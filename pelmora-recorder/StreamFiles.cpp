// SPDX-License-Identifier: GPL-3.0-or-later
#include "pelmora-recorder/StreamFiles.h"

#include "notification-core/StreamLocation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

constexpr auto writeInterval = 1s;
constexpr std::size_t nameDigits = 16;

double unixSeconds(Instant t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

long localDay(Instant t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&seconds, &local);
    return long(local.tm_year) * 1000 + local.tm_yday;
}

bool isRecorderFileName(std::string_view name) {
    if (name.size() != nameDigits)
        return false;
    for (char c : name)
        if (c < '0' || c > '9')
            return false;
    return true;
}

platform::Result<platform::UniqueFd, int> openChild(int parent, const char* name, bool create) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    platform::UniqueFd fd(openat(parent, name, flags));
    if (!fd && errno == ENOENT && create) {
        if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST)
            return errno;
        fd.reset(openat(parent, name, flags));
    }
    if (!fd)
        return errno;
    return fd;
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

} // namespace

StreamFiles::StreamFiles(Options options) : options_(std::move(options)) {
    streams_[0].name = deliveryStream;
    streams_[1].name = usageStream;
    streams_[2].name = closedStream;
}

std::string StreamFiles::folderPath(const std::string& dataFolder, std::string_view stream) {
    return streamFolder(dataFolder, stream);
}

std::string StreamFiles::fileName(Instant start) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(start.time_since_epoch()).count();
    char name[32];
    std::snprintf(name, sizeof name, "%016lld", static_cast<long long>(micros < 0 ? 0 : micros));
    return name;
}

void StreamFiles::delivery(Instant at, const std::string& uuid, const std::string& key,
                           const std::string& appName) {
    // Two records at the same instant: the reader pairs a record that holds only the
    // UUID with the next one, which names the application, whatever the key looks like.
    const double t = unixSeconds(at);
    RecordBody named;
    named.text(1, key);
    if (!appName.empty())
        named.text(2, appName);
    named.number(3, t);
    add(streams_[0], at, {RecordBody().text(1, uuid).number(3, t), named});
}

void StreamFiles::interaction(Instant at, const std::string& uuid, const std::string& key,
                              ActionCode code) {
    add(streams_[1], at,
        {RecordBody()
             .text(1, uuid)
             .text(2, key)
             .varint(3, std::uint64_t(code))
             .number(4, unixSeconds(at))});
}

void StreamFiles::closed(Instant at, const std::string& uuid, const std::string& key,
                         std::uint32_t reason) {
    add(streams_[2], at,
        {RecordBody().text(1, uuid).text(2, key).varint(3, reason).number(4, unixSeconds(at))});
}

void StreamFiles::add(Stream& stream, Instant at, std::initializer_list<RecordBody> records) {
    const long day = localDay(at);
    if (stream.file.empty() || day != stream.day) {
        write(stream, at); // what waits belongs to the previous file
        stream.file = fileName(at);
        stream.day = day;
        stream.written = SegmentWriter();
        stream.created = false;
    }
    stream.waiting.insert(stream.waiting.end(), records.begin(), records.end());
    if (const auto when = due(stream); when && *when <= at)
        write(stream, at);
}

std::optional<Instant> StreamFiles::due(const Stream& stream) const {
    if (stream.waiting.empty())
        return std::nullopt;
    if (!stream.lastWrite)
        return Instant();
    return *stream.lastWrite + writeInterval;
}

std::optional<Instant> StreamFiles::nextDue() const {
    std::optional<Instant> next;
    for (const auto& stream : streams_)
        if (const auto when = due(stream); when && (!next || *when < *next))
            next = when;
    return next;
}

void StreamFiles::writeDue(Instant now) {
    for (auto& stream : streams_) {
        const auto when = due(stream);
        // A clock set back must not hold the records until it catches up.
        if (when && (*when <= now || now < *stream.lastWrite))
            write(stream, now);
    }
}

void StreamFiles::flush(Instant now) {
    for (auto& stream : streams_)
        write(stream, now);
}

void StreamFiles::write(Stream& stream, Instant now) {
    if (stream.waiting.empty())
        return;
    SegmentWriter next = stream.written;
    for (const auto& record : stream.waiting)
        next.append(record);
    const std::size_t count = stream.waiting.size();
    stream.waiting.clear();
    stream.lastWrite = now;

    int error = 0;
    auto folder = openFolder(stream.name, true);
    if (!folder) {
        error = folder.error();
    } else {
        if (!stream.created) {
            // A new file never replaces one that is there already (after a clock was set
            // back): the next free microsecond keeps the name order.
            struct stat st;
            while (fstatat(folder->get(), stream.file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                stream.file =
                    fileName(Instant(std::chrono::microseconds(std::stoll(stream.file) + 1)));
        }
        const auto& calls = options_.calls ? *options_.calls : platform::FileCalls::real();
        if (auto written = platform::writeFileAtomically(folder->get(), stream.file,
                                                         next.contents(), 0600, calls);
            !written)
            error = written.error();
    }
    if (error) {
        dropped_ += count;
        if (!stream.failing && options_.report)
            options_.report("无法写入 " + folderPath(options_.dataFolder, stream.name) + "/" +
                            stream.file + "：" + std::strerror(error) +
                            "；恢复写入之前，通知不会被记录");
        stream.failing = true;
        return;
    }
    stream.written = std::move(next);
    stream.created = true;
    if (stream.failing && options_.report)
        options_.report("已恢复写入 " + folderPath(options_.dataFolder, stream.name));
    stream.failing = false;
}

platform::Result<platform::UniqueFd, int> StreamFiles::openFolder(std::string_view stream,
                                                                  bool create) const {
    return openStreamFolder(options_.dataFolder, stream, create);
}

platform::Result<platform::UniqueFd, int>
StreamFiles::openStreamFolder(const std::string& dataFolder, std::string_view stream, bool create) {
    // The data folder itself may be a link (a home on another disk); nothing below it. A
    // new user may not have one yet: it is made as the base directory rules ask, 0700.
    if (create)
        for (std::size_t slash = dataFolder.find('/', 1); slash != std::string::npos;
             slash = dataFolder.find('/', slash + 1))
            mkdir(dataFolder.substr(0, slash).c_str(), 0700);
    if (create)
        mkdir(dataFolder.c_str(), 0700);
    platform::UniqueFd fd(open(dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return errno;
    const std::string streamName(stream);
    for (const char* name :
         {streamsRootNames[0], streamsRootNames[1], streamName.c_str(), "local"}) {
        auto child = openChild(fd.get(), name, create);
        if (!child)
            return child.error();
        fd = std::move(*child);
    }
    return fd;
}

std::size_t StreamFiles::removeOldFiles(Instant now) {
    std::size_t removed = 0;
    const auto cutoff = std::chrono::system_clock::to_time_t(now - options_.retention);
    for (const auto& stream : streams_) {
        auto folder = openFolder(stream.name, false);
        if (!folder)
            continue;
        const int listFd = fcntl(folder->get(), F_DUPFD_CLOEXEC, 0);
        if (listFd < 0)
            continue;
        std::unique_ptr<DIR, DirCloser> dir(fdopendir(listFd));
        if (!dir) {
            close(listFd);
            continue;
        }
        while (const dirent* entry = readdir(dir.get())) {
            const std::string_view name = entry->d_name;
            if (!isRecorderFileName(name) || name == stream.file)
                continue;
            struct stat st;
            if (fstatat(folder->get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(st.st_mode) || st.st_mtime >= cutoff)
                continue;
            if (unlinkat(folder->get(), entry->d_name, 0) == 0)
                ++removed;
        }
    }
    return removed;
}

} // namespace pelmora
