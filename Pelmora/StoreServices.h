// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// StoreServices: what the notification store works with, and the system's own set of
// them for the application.

#include "notification-core/EventSource.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/DesktopEntries.h"
#include "platform/FileAccess.h"
#include "platform/Locale.h"
#include "platform/SavePanel.h"
#include "platform/SettingsStorage.h"
#include "platform/Workspace.h"

#include <memory>
#include <string>

namespace pelmora {

// What the store works with. The references must outlive the store.
struct StoreServices {
    platform::Clock& clock;
    platform::TimerSource& timers;
    const platform::Locale& locale;
    const platform::DesktopEntries& desktopEntries;
    platform::Workspace& workspace;
    platform::SavePanel& savePanel;
    platform::Clipboard& clipboard;
    platform::SettingsStorage& preferences;
    const platform::FileAccess& files;
    EventSource& events;
    std::string
        archivePath; // HistoryStore::historyFilePath(applicationDataFolder()) in the application
    // Whether the streams are read on the store's worker thread (the application) or
    // inline within pollOnce() (most tests). The event source must then be usable from
    // that thread while the GUI thread runs on.
    bool readOnWorker = false;
    // Whether the archive's scheduled saves are written on a worker of the store's own
    // (the application) or at once on the calling thread (most tests). The quit path
    // always writes at once. The file access must then be usable from that thread.
    bool saveOnWorker = false;
    // A run that must leave the archive's folder as it found it (the UI smoke test): a
    // damaged archive is not moved aside, and nothing is ever saved.
    bool readOnly = false;
    // Whether the archive is parsed on a worker (the application: the window shows at once
    // and the list fills when it is ready, the first poll after it) or within the
    // constructor (most tests).
    bool loadOnWorker = false;
};

// The system's services, owned; create on the GUI thread, after the Q*Application.
class SystemStoreServices {
public:
    SystemStoreServices();
    ~SystemStoreServices();
    StoreServices services();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace pelmora
