// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A ProcessView over a chosen world: a sampler that answers with the snapshots a test
// queues (or, for the end procedure, a real sampler over a fake process table), a fixed
// time that moves only when the test says so, a file manager and settings opener that
// record what they were asked, and the real zh_CN locale.

#include "ProcessCore/ApplicationGrouping.h"
#include "ProcessCore/ProcessSampler.h"
#include "Vantrel/ProcessView.h"
#include "platform/linux/LinuxLocale.h"
#include "testsupport/HoldGate.h"
#include "testsupport/ManualTime.h"
#include "testsupport/SignalWaiter.h"
#include "testsupport/fakes/FakeProcessSource.h"
#include "testsupport/fakes/FakeRunningApplications.h"

#include <QSemaphore>
#include <QTimer>

#include <deque>
#include <map>
#include <mutex>

namespace vantrel::testing {

using processcore::ProcessRow;
using processcore::ProcessSnapshot;

// Answers each sample with the next queued snapshot, and with the last one again while
// nothing new is queued. While held, a sample waits until released.
class ScriptedSampler {
public:
    void push(ProcessSnapshot snapshot) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(snapshot));
    }
    void hold() { gate_.hold(); }
    void release() { gate_.release(); }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    ProcessSnapshot sample(const processcore::ApplicationMap&) {
        {
            std::lock_guard lock(mutex_);
            ++calls_;
        }
        gate_.pass();
        std::lock_guard lock(mutex_);
        if (!queue_.empty()) {
            last_ = std::move(queue_.front());
            queue_.pop_front();
        }
        return last_;
    }

private:
    mutable std::mutex mutex_;
    testsupport::HoldGate gate_;
    std::deque<ProcessSnapshot> queue_;
    ProcessSnapshot last_;
    int calls_ = 0;
};

class RecordingWorkspace final : public platform::Workspace {
public:
    bool answer = true;
    std::vector<std::string> settingsPanes, revealed;
    bool openSettingsPane(std::string_view link) override {
        settingsPanes.emplace_back(link);
        return answer;
    }
    // Reveal answers later, from the event loop, as the desktop's does.
    void revealInFileManager(const std::string& path, std::function<void(bool)> done) override {
        revealed.push_back(path);
        QTimer::singleShot(0, [done = std::move(done), shown = answer] { done(shown); });
    }
    bool openUrl(const std::string&) override { return answer; }
};

// A row as the sampler would give it.
struct RowFacts {
    std::int32_t pid = 100;
    std::string name = "task";
    std::string path = "/usr/local/bin/task";
    double cpu = 0;
    std::int64_t memory = 1 << 20;
    bool foreground = false;
    bool canEnd = true;
    std::optional<std::string> bundlePath = std::nullopt;
    std::int32_t parent = 1;
    std::string group = {};
};

inline ProcessRow row(const RowFacts& facts) {
    ProcessRow r;
    r.id = {facts.pid, 1000 + std::uint64_t(facts.pid), 0};
    r.parentPID = facts.parent;
    r.name = facts.name;
    r.path = facts.path;
    r.bundlePath = facts.bundlePath;
    r.isApplication = facts.foreground || facts.bundlePath.has_value();
    r.isForegroundApp = facts.foreground;
    r.cpu = facts.cpu;
    r.memory = facts.memory;
    r.canEnd = facts.canEnd;
    r.controlGroup = facts.group;
    return r;
}

// A snapshot of `rows`, their applications found the way the sampler finds them: an
// application row (by its bundle path or foreground flag) stands for its windows, and
// a row in a control group named for an application in `entries` belongs to it.
inline ProcessSnapshot
snapshot(std::vector<ProcessRow> rows, std::optional<double> systemCPU = std::nullopt,
         int second = 0,
         const std::map<std::string, processcore::ApplicationSample>& entries = {}) {
    ProcessSnapshot s;
    processcore::ApplicationMap windows;
    for (const auto& r : rows)
        if (r.isApplication && r.controlGroup.empty())
            windows[r.pid()] = {r.name, r.bundlePath, r.isForegroundApp};
    processcore::ApplicationSources sources;
    sources.windows = &windows;
    sources.entry =
        [&entries](std::string_view id) -> std::optional<processcore::ApplicationSample> {
        const auto it = entries.find(std::string(id));
        return it == entries.end() ? std::nullopt : std::optional(it->second);
    };
    s.applications = processcore::groupApplications(rows, sources);
    s.rows = std::move(rows);
    s.systemCPU = systemCPU;
    s.timestamp =
        std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000 + second));
    return s;
}

struct Fixture {
    std::shared_ptr<ScriptedSampler> sampler = std::make_shared<ScriptedSampler>();
    std::shared_ptr<processcore::testing::FakeProcessSource> processes =
        std::make_shared<processcore::testing::FakeProcessSource>(500);
    std::shared_ptr<processcore::testing::FakeRunningApplications> applications =
        std::make_shared<processcore::testing::FakeRunningApplications>();
    std::shared_ptr<testsupport::ManualTime> time = std::make_shared<testsupport::ManualTime>();
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    std::shared_ptr<const platform::Locale> locale =
        std::make_shared<platform::LinuxLocale>("zh_CN");
    std::map<std::string, std::optional<QUrl>> iconAnswers;
    std::vector<std::string> iconQuestions;
    QStringList copied;

    // With `realSampler`, samples come from a ProcessSampler over `processes`.
    ProcessViewServices services(bool realSampler = false) {
        ProcessViewServices s;
        if (realSampler) {
            auto real = std::make_shared<processcore::ProcessSampler>(processes, time);
            s.sample = [real](const processcore::ApplicationMap& apps) {
                return real->sample(apps);
            };
        } else {
            s.sample = [sampler = sampler](const processcore::ApplicationMap& apps) {
                return sampler->sample(apps);
            };
        }
        s.applications = applications;
        s.processes = processes;
        s.locale = locale;
        s.workspace = workspace;
        s.timers = time;
        s.iconFor = [this](const std::string& path) -> std::optional<QUrl> {
            iconQuestions.push_back(path);
            const auto it = iconAnswers.find(path);
            return it == iconAnswers.end() ? std::nullopt : it->second;
        };
        s.copyText = [this](const QString& text) { copied << text; };
        s.homePath = QStringLiteral("/home/ada");
        return s;
    }
};

// Refreshes and waits until the snapshot has been applied.
inline bool refreshNow(ProcessView& view) {
    testsupport::SignalWaiter applied(&view, &ProcessView::sampleChanged);
    return view.refresh() && applied.waitFor(1);
}

} // namespace vantrel::testing
