// SPDX-License-Identifier: GPL-3.0-or-later
#include "organizer-core/FolderWatcher.h"

#include "organizer-core/Directory.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

namespace desktop {

namespace {

using Key = std::tuple<std::int32_t, std::uint64_t, std::int64_t, std::int64_t>;

Key keyOf(const FileIdentity& identity) {
    return {identity.device, identity.inode, identity.birthSeconds, identity.birthNanoseconds};
}

struct Pending {
    std::chrono::steady_clock::time_point lastEvent;
};

// How long to wait while something is pending: long enough to let a burst settle,
// short enough to notice soon that a writer has let go.
constexpr std::chrono::milliseconds recheck{250};

} // namespace

FolderWatcher::FolderWatcher(const Organizer& organizer, platform::FolderEvents& events,
                             const platform::Clock& clock, WatchOptions options)
    : organizer_(organizer), events_(events), clock_(clock), options_(options) {}

void FolderWatcher::stop() {
    stopping_.store(true);
    events_.interrupt();
}

Expected<void> FolderWatcher::run(const std::string& folder,
                                  const std::function<void(const WatchReport&)>& report,
                                  const std::function<void()>& watching) {
    const std::string root = resolvedFolderPath(folder);
    if (auto watched = events_.watch(root); !watched)
        return platformError(root, watched.error());
    auto dir = Directory::open(root);
    if (!dir)
        return dir.error();

    // What is there already is the user's arrangement, not an arrival.
    std::set<Key> leaveAlone;
    auto first = organizer_.preview(root, options_.rule, options_.includeFolders);
    if (!first)
        return first.error();
    for (const auto& item : first->items)
        leaveAlone.insert(keyOf(item.identity));
    if (watching)
        watching();

    // Items of undone batches, from the journal, read again only when it has changed:
    // an undo (from a window, say) brings them back by renaming, which looks like an
    // arrival.
    std::set<Key> undone;
    std::optional<std::filesystem::file_time_type> journalStamp;
    auto refreshUndone = [&] {
        std::error_code ec;
        const auto stamp = std::filesystem::last_write_time(organizer_.journalFolder(), ec);
        if (ec || stamp == journalStamp)
            return;
        auto history = organizer_.history();
        if (!history)
            return;
        journalStamp = stamp;
        undone.clear();
        // Any batch: an item of a batch that is back in the folder came back by an undo,
        // finished or not.
        for (const MoveBatch& batch : *history) {
            for (const auto& item : batch.items)
                undone.insert(keyOf(item.identity));
        }
    };

    std::map<std::string, Pending> pending;
    std::string batchId;
    std::chrono::steady_clock::time_point batchStart{};
    while (!stopping_.load()) {
        // Idle, the watcher sleeps until an event comes; with files pending, until the
        // first of them has settled, or a recheck of those a writer still holds.
        auto timeout = std::chrono::milliseconds(-1);
        if (!pending.empty()) {
            auto due = recheck;
            const auto at = clock_.monotonicNow();
            for (const auto& [name, state] : pending) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                    state.lastEvent + options_.settle - at);
                if (left > std::chrono::milliseconds(0))
                    due = std::min(due, left);
            }
            timeout = due;
        }
        const auto waited = events_.wait(timeout);
        if (!waited)
            return platformError(root, waited.error());
        auto now = clock_.monotonicNow();
        bool rescan = false;
        for (const platform::FolderEvent& event : *waited) {
            switch (event.kind) {
            case platform::FolderEvent::Kind::overflow:
                rescan = true;
                break;
            case platform::FolderEvent::Kind::folderGone:
                return OrganizerError::of(OrganizerError::Kind::changedFolder);
            default:
                if (event.name != Organizer::outputName)
                    pending[event.name] = {now};
            }
        }
        if (rescan) {
            // Lost events: every entry that arrived since the watch began is a candidate.
            auto all = organizer_.preview(root, options_.rule, options_.includeFolders);
            if (all) {
                for (const auto& item : all->items) {
                    if (!leaveAlone.contains(keyOf(item.identity)))
                        pending.try_emplace(item.name, Pending{now});
                }
            }
        }
        if (stopping_.load())
            break;

        std::set<std::string> ready;
        for (const auto& [name, state] : pending) {
            const auto quiet = now - state.lastEvent;
            if (quiet < options_.settle)
                continue;
            switch (events_.probeWriters(dir->fd(), name)) {
            case platform::WriterProbe::none:
                ready.insert(name);
                break;
            case platform::WriterProbe::unknown:
                if (quiet >= options_.quietPeriod)
                    ready.insert(name);
                break;
            case platform::WriterProbe::writing:
                break; // its close will come as an event; until then, look again
            }
        }
        if (ready.empty())
            continue;

        auto preview = organizer_.preview(root, options_.rule, options_.includeFolders);
        if (!preview) {
            report({{}, {}, {}, preview.error()});
            for (const auto& name : ready)
                pending.erase(name);
            continue;
        }
        refreshUndone();
        std::set<std::string> names;
        std::vector<OrganizationItem> chosen;
        for (const auto& item : preview->items) {
            const Key key = keyOf(item.identity);
            if (!ready.contains(item.name) || item.conflict || leaveAlone.contains(key) ||
                undone.contains(key))
                continue;
            names.insert(item.name);
            chosen.push_back(item);
        }
        // What the scan does not offer (a placeholder, a lock, a conflict, a vanished
        // file) stays where it is; its next event brings it back here.
        for (const auto& name : ready)
            pending.erase(name);
        if (names.empty())
            continue;

        now = clock_.monotonicNow();
        if (!batchId.empty() && now - batchStart >= options_.batchWindow)
            batchId.clear();
        const bool fresh = batchId.empty();
        auto result = organizer_.applyJoining(*preview, names, batchId);
        if (!result) {
            // Another window holds the journal: try again shortly, nothing has moved.
            if (result.error().is(OrganizerError::Kind::busy)) {
                for (const auto& name : names)
                    pending[name] = {now};
            } else {
                report({batchId, {}, {}, result.error()});
            }
            continue;
        }
        if (fresh)
            batchStart = now;
        WatchReport round{batchId, {}, result->issues, result->journalFailure};
        for (const auto& item : chosen) {
            const bool failed = std::any_of(
                result->issues.begin(), result->issues.end(),
                [&](const OrganizationIssue& issue) { return issue.name == item.name; });
            if (failed)
                continue;
            // Should an undo bring it back, it stays back.
            leaveAlone.insert(keyOf(item.identity));
            round.moved.push_back(item);
        }
        report(round);
    }
    return {};
}

} // namespace desktop
