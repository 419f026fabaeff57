// SPDX-License-Identifier: GPL-3.0-or-later
#include "pelmora-recorder/StreamFiles.h"

#include "notification-core/StreamLocation.h"

#include <algorithm>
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
// A notification's records are well under this: up to three texts of 255 bytes each.
constexpr std::size_t maxCutAppend = 4096;
constexpr std::size_t maxRepairedFile = std::size_t(1) << 30;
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

// Calls `each(name, status)` for every regular file in `folder` named like this
// recorder's files, links not followed; the listing reads through a descriptor of its
// own, so `folder` stays open for the caller.
template <class Each> void eachRecorderFile(int folder, Each&& each) {
    const int listFd = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listFd < 0)
        return;
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(listFd));
    if (!dir) {
        close(listFd);
        return;
    }
    while (const dirent* entry = readdir(dir.get())) {
        struct stat st;
        if (isRecorderFileName(entry->d_name) &&
            fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            each(entry->d_name, st);
    }
}

} // namespace

StreamFiles::StreamFiles(Options options) : options_(std::move(options)) {
    streams_[0].name = deliveryStream;
    streams_[1].name = usageStream;
    streams_[2].name = closedStream;
    repairNewestFiles();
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
        if (stream.unsynced)
            sync(stream, at); // the previous file is complete
        stream.fd.reset();
        stream.file = fileName(at);
        stream.day = day;
        stream.size = 0;
    }
    pending_.clear();
    for (const auto& record : records)
        pending_.append(record);
    if (const int error = stream.fd ? append(stream) : create(stream)) {
        failed(stream, error, records.size());
        return;
    }
    if (stream.failing && options_.report)
        options_.report("已恢复写入 " + folderPath(options_.dataFolder, stream.name));
    stream.failing = false;
    stream.unsynced = true;
    // A clock set back must not hold the sync until it catches up.
    if (!stream.lastSync || *stream.lastSync + writeInterval <= at || at < *stream.lastSync)
        sync(stream, at);
}

const platform::FileCalls& StreamFiles::calls() const {
    return options_.calls ? *options_.calls : platform::FileCalls::real();
}

int StreamFiles::create(Stream& stream) {
    auto folder = openFolder(stream.name, true);
    if (!folder)
        return folder.error();
    // A new file never replaces one that is there already (after a clock was set back):
    // the next free microsecond keeps the name order.
    platform::UniqueFd fd;
    for (;;) {
        fd.reset(calls().openat(folder->get(), stream.file.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd || errno != EEXIST)
            break;
        stream.file = fileName(Instant(std::chrono::microseconds(std::stoll(stream.file) + 1)));
    }
    if (!fd)
        return errno;
    bytes_ = pending_.contents();
    const ssize_t n = calls().pwrite(fd.get(), bytes_.data(), bytes_.size(), 0);
    // The name is made durable with the first content, as a rename would have been.
    if (n != ssize_t(bytes_.size()) || calls().fsync(folder->get()) != 0) {
        const int error = n < 0 || n == ssize_t(bytes_.size()) ? errno : ENOSPC;
        unlinkat(folder->get(), stream.file.c_str(), 0);
        return error;
    }
    stream.fd = std::move(fd);
    stream.size = off_t(bytes_.size());
    return 0;
}

int StreamFiles::append(Stream& stream) {
    bytes_ = pending_.records();
    bytes_.append(SegmentWriter::tailSize, '\0');
    const off_t at = stream.size - off_t(SegmentWriter::tailSize);
    const ssize_t n = calls().pwrite(stream.fd.get(), bytes_.data(), bytes_.size(), at);
    if (n == ssize_t(bytes_.size())) {
        stream.size = at + off_t(bytes_.size());
        return 0;
    }
    const int error = n < 0 ? errno : ENOSPC;
    // Part of it may be there: back to the old length and the old tail.
    if (n > 0) {
        static const char tail[SegmentWriter::tailSize] = {};
        [[maybe_unused]] const int cut = ftruncate(stream.fd.get(), stream.size);
        [[maybe_unused]] const ssize_t t = ::pwrite(stream.fd.get(), tail, sizeof tail, at);
    }
    return error;
}

void StreamFiles::sync(Stream& stream, Instant now) {
    stream.lastSync = now;
    stream.unsynced = false;
    if (stream.fd && calls().fsync(stream.fd.get()) != 0)
        failed(stream, errno, 0);
}

void StreamFiles::failed(Stream& stream, int error, std::size_t records) {
    dropped_ += records;
    if (!stream.failing && options_.report)
        options_.report("无法写入 " + folderPath(options_.dataFolder, stream.name) + "/" +
                        stream.file + "：" + std::strerror(error) +
                        "；恢复写入之前，通知不会被记录");
    stream.failing = true;
}

std::optional<Instant> StreamFiles::due(const Stream& stream) const {
    if (!stream.unsynced)
        return std::nullopt;
    return *stream.lastSync + writeInterval;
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
        // A clock set back must not hold the sync until it catches up.
        if (when && (*when <= now || now < *stream.lastSync))
            sync(stream, now);
    }
}

void StreamFiles::flush(Instant now) {
    for (auto& stream : streams_)
        if (stream.unsynced)
            sync(stream, now);
}

void StreamFiles::repairNewestFiles() {
    for (const auto& stream : streams_) {
        auto folder = openFolder(stream.name, false);
        if (!folder)
            continue;
        // Only the file written last can hold an unfinished append.
        std::string newest;
        timespec newestTime{};
        eachRecorderFile(folder->get(), [&](const char* name, const struct stat& st) {
            if (newest.empty() || st.st_mtim.tv_sec > newestTime.tv_sec ||
                (st.st_mtim.tv_sec == newestTime.tv_sec &&
                 st.st_mtim.tv_nsec > newestTime.tv_nsec)) {
                newest = name;
                newestTime = st.st_mtim;
            }
        });
        if (newest.empty())
            continue;
        auto contents =
            platform::readWholeFile(folder->get(), newest.c_str(), maxRepairedFile, O_NOFOLLOW);
        if (!contents)
            continue;
        const std::string& file = contents.value();
        if (file.size() < SegmentWriter::headerSize + SegmentWriter::tailSize &&
            SegmentWriter().contents().starts_with(file)) {
            // Made, and the crash came before its first write was through.
            unlinkat(folder->get(), newest.c_str(), 0);
            continue;
        }
        const std::size_t whole = SegmentWriter::wholeRecordsEnd(file);
        const std::size_t tail = SegmentWriter::tailSize;
        if (whole < SegmentWriter::headerSize ||
            (whole + tail == file.size() &&
             file.compare(whole, tail, std::string(tail, '\0')) == 0))
            continue; // not one of this writer's files, or whole
        // What follows the whole records is at most one cut append (zeros aside, which
        // a crash can leave where the file grew): more means damage of another kind,
        // which the reader skips and which is not this writer's to cut away.
        const auto kept = std::size_t(std::count_if(file.begin() + std::ptrdiff_t(whole),
                                                    file.end(), [](char c) { return c != '\0'; }));
        if (kept > maxCutAppend)
            continue;
        static const char zeros[SegmentWriter::tailSize] = {};
        platform::UniqueFd fd(
            openat(folder->get(), newest.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd || ftruncate(fd.get(), off_t(whole)) != 0 ||
            pwrite(fd.get(), zeros, tail, off_t(whole)) != ssize_t(tail) || fsync(fd.get()) != 0)
            continue;
        if (options_.report)
            options_.report("已截去 " + folderPath(options_.dataFolder, stream.name) + "/" +
                            newest + " 末尾不完整的记录");
    }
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
        eachRecorderFile(folder->get(), [&](const char* name, const struct stat& st) {
            if (name != stream.file && st.st_mtime < cutoff &&
                unlinkat(folder->get(), name, 0) == 0)
                ++removed;
        });
    }
    return removed;
}

} // namespace pelmora
