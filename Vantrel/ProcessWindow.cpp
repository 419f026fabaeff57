// SPDX-License-Identifier: GPL-3.0-or-later
#include "Vantrel/ProcessWindow.h"

#include "KestrumUI/ImageProviders.h"
#include "KestrumUI/QmlEngineSetup.h"
#include "KestrumUI/Symbols.h"
#include "ProcessCore/ProcessSampler.h"
#include "platform/linux/LinuxDesktopEntries.h"
#include "platform/linux/LinuxLocale.h"
#include "platform/linux/LinuxRunningApplications.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/OpenFileLimit.h"
#include "platform/qt/QtTimerSource.h"
#include "platform/qt/QtUtf8.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <unordered_map>

namespace vantrel {

namespace {

// Application icons come from the Icon line of the desktop entry that stands for the
// application's bundle.
class DesktopEntryIcons {
public:
    explicit DesktopEntryIcons(std::shared_ptr<const platform::DesktopEntries> entries)
        : entries_(std::move(entries)) {}

    // The first call copies the path and icon of every desktop entry into a map, and later calls
    // only look there. No lock guards the map, so calls must stay on one thread, which
    // ProcessViewServices names as the GUI thread.
    std::optional<QUrl> iconFor(const std::string& bundlePath) {
        if (!indexed_) {
            // When two entries share a path, emplace keeps the icon of the first.
            for (const auto& entry : entries_->all())
                iconByPath_.emplace(entry.path, entry.icon);
            indexed_ = true;
        }
        const auto it = iconByPath_.find(bundlePath);
        // An entry with an empty icon counts the same as a bundle without an entry.
        if (it == iconByPath_.end() || it->second.empty())
            return std::nullopt;
        const QString value = platform::qStringFromUtf8(it->second);
        // The icon is looked up before a URL is made from its name, so a name that finds nothing
        // gives no URL.
        if (kestrum::applicationIcon(value).isNull())
            return std::nullopt;
        return kestrum::Symbols::applicationIconUrl(value);
    }

private:
    std::shared_ptr<const platform::DesktopEntries> entries_;
    // A flag of its own, because an empty map could also mean that there were no entries to index.
    bool indexed_ = false;
    std::unordered_map<std::string, std::string> iconByPath_;
};

// Tells the view whether its window can be seen. Qt draws nothing for a window that is
// minimised or wholly covered, and says when that begins and ends by an expose event.
class OnScreenWatch final : public QObject {
public:
    // The window becomes the parent and deletes this object with itself. The view is held by
    // reference and must outlive the window.
    OnScreenWatch(QWindow* window, ProcessView& view) : QObject(window), view_(view) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter is installed on a QWindow alone, which makes the cast valid. An expose event
        // comes for both changes, so the state is read from the window.
        if (event->type() == QEvent::Expose)
            view_.setVisibleOnScreen(static_cast<QWindow*>(watched)->isExposed());
        // False passes the event on; the window still needs it to draw.
        return false;
    }

private:
    ProcessView& view_;
};

} // namespace

ProcessViewServices systemServices() {
    ProcessViewServices services;
    const auto processes = platform::systemProcessSource();
    const auto entries = std::make_shared<platform::LinuxDesktopEntries>();
    const auto sampler = std::make_shared<processcore::ProcessSampler>(
        processes, std::make_shared<platform::SystemClock>(), entries);
    // The function shares ownership of one sampler, so successive calls reach the same object and
    // the readings it keeps.
    services.sample = [sampler](const processcore::ApplicationMap& applications) {
        return sampler->sample(applications);
    };
    services.applications = std::make_shared<platform::LinuxRunningApplications>(entries);
    services.processes = processes;
    services.locale = std::make_shared<platform::LinuxLocale>();
    services.workspace = std::make_shared<platform::LinuxWorkspace>();
    services.timers = std::make_shared<platform::QtTimerSource>();
    const auto icons = std::make_shared<DesktopEntryIcons>(entries);
    services.iconFor = [icons](const std::string& bundlePath) {
        return icons->iconFor(bundlePath);
    };
    services.copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    services.homePath = QDir::homePath();
    return services;
}

QUrl mainWindowUrl() {
    return QUrl(QStringLiteral("qrc:/Vantrel/Main.qml"));
}

// The view is declared before the engine and so destroyed after it: the QML objects that use the
// view's pointer go first.
int runWindow(QGuiApplication& app) {
    // Before the sampler exists: it sizes its cache of open files by the limit.
    platform::raiseOpenFileLimit();
    kestrum::chooseRenderer();
    ProcessView view(systemServices());
    QQmlApplicationEngine engine;
    if (!kestrum::loadMainWindow(engine, mainWindowUrl(),
                                 {{QStringLiteral("view"), QVariant::fromValue(&view)}}))
        return 1;
    // Without a root window the cast gives null, no watch is made, and the view keeps its initial
    // state of being visible.
    if (auto* window = qobject_cast<QWindow*>(engine.rootObjects().value(0)))
        new OnScreenWatch(window, view);
    // The first sample runs on the view's own thread; its result is applied once exec() runs the
    // event loop.
    view.start();
    return app.exec();
}

} // namespace vantrel
