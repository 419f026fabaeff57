// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A process table with chosen facts, for tests of the process core and of the window
// built on it. Processes are listed in the order they were added. Each add() starts a
// new process instance, even with the same pid and start time; a handle opened on a
// process reaches that very instance only, like a pidfd. Every call is thread-safe.
//
//     auto source = std::make_shared<FakeProcessSource>();
//     source->add(FakeProcessSource::process(42, 1, "/usr/local/bin/tool"));
//     source->setOnSignal([&](auto& s, std::int32_t pid, auto) { s.remove(pid); });

#include "platform/ProcessSource.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace processcore::testing {

class FakeProcessSource final : public platform::ProcessSource {
public:
    struct SentSignal {
        std::int32_t pid = 0;
        std::uint64_t startSeconds = 0;
        platform::ProcessSignal signal = platform::ProcessSignal::terminate;
        bool operator==(const SentSignal&) const = default;
    };
    using OnSignal =
        std::function<void(FakeProcessSource&, std::int32_t pid, platform::ProcessSignal)>;

    static constexpr std::uint32_t defaultUid = 1000;

    FakeProcessSource(std::int32_t currentPid = 500, std::uint32_t currentUid = defaultUid)
        : pid_(currentPid), uid_(currentUid) {}

    // A running process of `uid` (all three ids), started at second 1000 + pid, with no
    // CPU time, 1 MiB of memory, the usage query succeeding and a program layout of its
    // own (give a process that replaces its program a new one).
    static platform::ProcessRecord process(std::int32_t pid, std::int32_t ppid, std::string path,
                                           std::uint32_t uid = defaultUid) {
        platform::ProcessRecord r;
        r.info.pid = pid;
        r.info.ppid = ppid;
        r.info.uid = r.info.ruid = r.info.svuid = uid;
        r.info.comm = path.substr(path.rfind('/') + 1).substr(0, 15);
        r.info.startSeconds = 1000 + std::uint64_t(pid);
        r.info.startMicroseconds = 250;
        r.usage = platform::ResourceUsage{0, 0, 1 << 20};
        r.task.residentSize = 2 << 20;
        r.layout.startStack = 0x7ffd'0000'0000 + std::uint64_t(pid) * 4096;
        r.path = std::move(path);
        return r;
    }

    // Adds a process at the end of the listing, replacing one with the same pid.
    void add(platform::ProcessRecord record) {
        std::lock_guard lock(mutex_);
        const auto pid = record.info.pid;
        order_.erase(std::remove(order_.begin(), order_.end(), pid), order_.end());
        order_.push_back(pid);
        table_[pid] = Entry{std::move(record), ++instances_};
    }
    void remove(std::int32_t pid) {
        std::lock_guard lock(mutex_);
        order_.erase(std::remove(order_.begin(), order_.end(), pid), order_.end());
        table_.erase(pid);
    }
    // Changes a process in place; false when there is none with this pid.
    bool update(std::int32_t pid, const std::function<void(platform::ProcessRecord&)>& change) {
        std::lock_guard lock(mutex_);
        const auto it = table_.find(pid);
        if (it == table_.end())
            return false;
        change(it->second.record);
        return true;
    }
    // Adds CPU time (nanoseconds, through the usage query) to a process.
    void addCpu(std::int32_t pid, std::uint64_t nanoseconds) {
        update(pid, [&](platform::ProcessRecord& r) {
            if (r.usage)
                r.usage->userTime += nanoseconds;
        });
    }
    void setListingFails(bool fails) {
        std::lock_guard lock(mutex_);
        listingFails_ = fails;
    }
    void setHostTicks(std::optional<platform::HostCpuTicks> ticks) {
        std::lock_guard lock(mutex_);
        ticks_ = ticks;
    }
    void setTimebase(platform::Timebase base) {
        std::lock_guard lock(mutex_);
        timebase_ = base;
    }
    // open() fails with this errno (0: it works).
    void setOpenError(int error) {
        std::lock_guard lock(mutex_);
        openError_ = error;
    }
    // Sending through a handle fails with this errno (0: it works).
    void setSendError(int error) {
        std::lock_guard lock(mutex_);
        sendError_ = error;
    }
    // Runs after open() has taken its handle, before the caller checks anything: the
    // place to let a pid be reused or a program be replaced in between.
    void setAfterOpen(std::function<void(FakeProcessSource&)> afterOpen) {
        std::lock_guard lock(mutex_);
        afterOpen_ = std::move(afterOpen);
    }
    // Runs after a signal reached its process (for instance, to let it exit).
    void setOnSignal(OnSignal onSignal) {
        std::lock_guard lock(mutex_);
        onSignal_ = std::move(onSignal);
    }
    std::vector<SentSignal> signals() const {
        std::lock_guard lock(mutex_);
        return signals_;
    }
    // Reads of either kind, and the cheaper refreshes among them.
    int readCount() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    int refreshCount() const {
        std::lock_guard lock(mutex_);
        return refreshes_;
    }

    // The control group of a process (kept across update(); add() with the same pid
    // keeps it too, as a process that exec'd stays in its group).
    void setGroup(std::int32_t pid, std::string group) {
        std::lock_guard lock(mutex_);
        groups_[pid] = std::move(group);
    }
    // The CPU a group has used so far, microseconds.
    void setGroupCpu(const std::string& group, std::uint64_t microseconds) {
        std::lock_guard lock(mutex_);
        groupCpu_[group] = microseconds;
    }
    // killGroup() fails with this errno (0: it removes every process of the group).
    void setKillGroupError(int error) {
        std::lock_guard lock(mutex_);
        killGroupError_ = error;
    }
    std::vector<std::string> killedGroups() const {
        std::lock_guard lock(mutex_);
        return killedGroups_;
    }
    void setSessionComponents(std::vector<std::int32_t> pids) {
        std::lock_guard lock(mutex_);
        session_ = std::move(pids);
    }
    int groupReadCount() const {
        std::lock_guard lock(mutex_);
        return groupReads_;
    }

    std::optional<std::string> controlGroup(std::int32_t pid) const override {
        std::lock_guard lock(mutex_);
        ++groupReads_;
        const auto it = groups_.find(pid);
        if (it == groups_.end() || !table_.contains(pid))
            return std::nullopt;
        return it->second;
    }
    std::optional<std::uint64_t> groupCpuMicroseconds(std::string_view group) const override {
        std::lock_guard lock(mutex_);
        const auto it = groupCpu_.find(std::string(group));
        if (it == groupCpu_.end())
            return std::nullopt;
        return it->second;
    }
    std::optional<std::vector<std::int32_t>> groupProcesses(std::string_view group) const override {
        std::lock_guard lock(mutex_);
        std::vector<std::int32_t> pids;
        for (const auto pid : order_)
            if (const auto it = groups_.find(pid);
                it != groups_.end() && inGroup(it->second, group))
                pids.push_back(pid);
        return pids;
    }
    int killGroup(std::string_view group) const override {
        std::lock_guard lock(mutex_);
        if (killGroupError_ != 0)
            return killGroupError_;
        killedGroups_.emplace_back(group);
        auto& self = const_cast<FakeProcessSource&>(*this);
        for (auto it = self.table_.begin(); it != self.table_.end();) {
            const auto g = groups_.find(it->first);
            if (g != groups_.end() && inGroup(g->second, group)) {
                self.order_.erase(std::remove(self.order_.begin(), self.order_.end(), it->first),
                                  self.order_.end());
                it = self.table_.erase(it);
            } else {
                ++it;
            }
        }
        return 0;
    }
    std::vector<std::int32_t> sessionComponents() const override {
        std::lock_guard lock(mutex_);
        return session_;
    }

    std::int32_t currentPid() const override { return pid_; }
    std::uint32_t currentUid() const override { return uid_; }

    std::optional<std::vector<std::int32_t>> listAllPids() const override {
        std::lock_guard lock(mutex_);
        if (listingFails_)
            return std::nullopt;
        return order_;
    }
    std::optional<std::uint32_t> owner(std::int32_t pid) const override {
        std::lock_guard lock(mutex_);
        const auto it = table_.find(pid);
        if (it == table_.end())
            return std::nullopt;
        return it->second.record.info.uid;
    }
    std::optional<platform::ProcessRecord> read(std::int32_t pid, bool withPath) const override {
        std::lock_guard lock(mutex_);
        ++reads_;
        return recordOf(pid, withPath);
    }
    // Like the system's refresh: no user ids and no set-id flag.
    std::optional<platform::ProcessRecord> refresh(std::int32_t pid, bool withPath) const override {
        std::lock_guard lock(mutex_);
        ++reads_;
        ++refreshes_;
        auto record = recordOf(pid, withPath);
        if (!record)
            return std::nullopt;
        record->info.uid = record->info.ruid = record->info.svuid = 0;
        record->info.flags &= ~platform::processFlagSetId;
        return record;
    }
    platform::Timebase timebase() const override {
        std::lock_guard lock(mutex_);
        return timebase_;
    }
    std::optional<platform::HostCpuTicks> hostCpuTicks() const override {
        std::lock_guard lock(mutex_);
        return ticks_;
    }
    platform::ProcessHandleResult open(std::int32_t pid) const override {
        std::function<void(FakeProcessSource&)> afterOpen;
        platform::ProcessHandleResult result;
        {
            std::lock_guard lock(mutex_);
            const auto it = table_.find(pid);
            if (openError_ != 0)
                return {nullptr, openError_};
            if (it == table_.end())
                return {nullptr, ESRCH};
            result.handle = std::make_unique<Handle>(const_cast<FakeProcessSource&>(*this), pid,
                                                     it->second.instance);
            afterOpen = afterOpen_;
        }
        if (afterOpen)
            afterOpen(const_cast<FakeProcessSource&>(*this));
        return result;
    }

private:
    // The listed record of `pid` (without its path unless asked); the caller holds mutex_.
    std::optional<platform::ProcessRecord> recordOf(std::int32_t pid, bool withPath) const {
        const auto it = table_.find(pid);
        if (it == table_.end())
            return std::nullopt;
        auto record = it->second.record;
        if (!withPath)
            record.path.clear();
        return record;
    }

    class Handle final : public platform::ProcessHandle {
    public:
        Handle(FakeProcessSource& source, std::int32_t pid, std::uint64_t instance)
            : source_(source), pid_(pid), instance_(instance) {}
        int send(platform::ProcessSignal signal) override {
            OnSignal onSignal;
            {
                std::lock_guard lock(source_.mutex_);
                if (source_.sendError_ != 0)
                    return source_.sendError_;
                const auto it = source_.table_.find(pid_);
                if (it == source_.table_.end() || it->second.instance != instance_)
                    return ESRCH;
                source_.signals_.push_back({pid_, it->second.record.info.startSeconds, signal});
                onSignal = source_.onSignal_;
            }
            if (onSignal)
                onSignal(source_, pid_, signal);
            return 0;
        }

    private:
        FakeProcessSource& source_;
        std::int32_t pid_;
        std::uint64_t instance_;
    };

    // A group holds the processes of its sub-groups too.
    static bool inGroup(const std::string& processGroup, std::string_view group) {
        return processGroup == group ||
               (processGroup.size() > group.size() && processGroup.starts_with(group) &&
                processGroup[group.size()] == '/');
    }

    struct Entry {
        platform::ProcessRecord record;
        std::uint64_t instance = 0;
    };

    mutable std::mutex mutex_;
    std::int32_t pid_;
    std::uint32_t uid_;
    std::vector<std::int32_t> order_;
    std::map<std::int32_t, Entry> table_;
    std::uint64_t instances_ = 0;
    bool listingFails_ = false;
    std::optional<platform::HostCpuTicks> ticks_;
    platform::Timebase timebase_{1, 1};
    int openError_ = 0;
    int sendError_ = 0;
    std::function<void(FakeProcessSource&)> afterOpen_;
    OnSignal onSignal_;
    std::vector<SentSignal> signals_;
    std::map<std::int32_t, std::string> groups_;
    std::map<std::string, std::uint64_t> groupCpu_;
    int killGroupError_ = 0;
    mutable std::vector<std::string> killedGroups_;
    std::vector<std::int32_t> session_;
    mutable int groupReads_ = 0;
    mutable int reads_ = 0;
    mutable int refreshes_ = 0;
};

} // namespace processcore::testing
