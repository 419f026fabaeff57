// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ExportActions: what leaves the program from the store's records: an export of the list
// as shown to a file the user picks, and a record or a text copied to the clipboard. Each
// ends in a toast that says what happened.

#include "notification-core/ExportFormat.h"
#include "notification-core/NotificationRecord.h"
#include "platform/Clipboard.h"
#include "platform/FileAccess.h"
#include "platform/SavePanel.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace pelmora {

class ExportActions : public QObject {
public:
    struct Hooks {
        // The list as shown now: what an export writes.
        std::function<std::vector<NotificationRecord>()> shownRecords;
        std::function<void(const QString& message, bool isError)> toast;
    };
    ExportActions(platform::SavePanel& savePanel, const platform::FileAccess& files,
                  platform::Clipboard& clipboard, Hooks hooks, QObject* parent);

    // Asks for a file, then writes the shown list to it in `format`.
    void exportRecords(ExportFormat format);
    void copy(const NotificationRecord& record);
    void copyText(const std::string& text, const QString& label);

private:
    void finishExport(ExportFormat format, const std::string& path);

    platform::SavePanel& savePanel_;
    const platform::FileAccess& files_;
    platform::Clipboard& clipboard_;
    Hooks hooks_;
};

} // namespace pelmora
