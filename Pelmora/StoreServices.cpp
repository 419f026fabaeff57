// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/StoreServices.h"

#include "notification-core/HistoryStore.h"

#include "platform/UserFolders.h"
#include "platform/linux/LinuxDesktopEntries.h"
#include "platform/linux/LinuxFileAccess.h"
#include "platform/linux/LinuxLocale.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/qt/QtClipboard.h"
#include "platform/qt/QtSavePanel.h"
#include "platform/qt/QtSettingsStorage.h"
#include "platform/qt/QtTimerSource.h"

namespace pelmora {

// Members are built in the order they stand here and destroyed in reverse: `environment` takes
// `files` and `clock`, and `events` takes `environment`, so each must stay below what it is made
// from.
struct SystemStoreServices::Impl {
    platform::SystemClock clock;
    platform::QtTimerSource timers;
    platform::LinuxLocale locale{"zh_CN"}; // Chinese dates whatever the system's locale
    platform::LinuxDesktopEntries desktopEntries;
    platform::LinuxWorkspace workspace;
    platform::QtSavePanel savePanel;
    platform::QtClipboard clipboard;
    platform::QtSettingsStorage preferences{"Pelmora", "Pelmora"};
    platform::LinuxFileAccess files;
    BiomeReader::Environment environment{files, clock, platform::applicationDataFolder()};
    StreamReaderSource events{environment};
};

SystemStoreServices::SystemStoreServices() : d(std::make_unique<Impl>()) {}
// Defaulted here rather than in the header, because deleting through the `unique_ptr` needs the
// complete `Impl`.
SystemStoreServices::~SystemStoreServices() = default;

// Every call hands out references to the same objects inside `d`, so this object must outlive each
// returned set and the store using it; only the archive path is the caller's own string.
StoreServices SystemStoreServices::services() {
    // The values are matched to the fields by position alone: keep the order of `StoreServices`,
    // as two swapped flags would still compile.
    return StoreServices{d->clock,
                         d->timers,
                         d->locale,
                         d->desktopEntries,
                         d->workspace,
                         d->savePanel,
                         d->clipboard,
                         d->preferences,
                         d->files,
                         d->events,
                         HistoryStore::historyFilePath(platform::applicationDataFolder()),
                         /*readOnWorker=*/true,
                         /*saveOnWorker=*/true,
                         /*readOnly=*/false,
                         /*loadOnWorker=*/true};
}

} // namespace pelmora
