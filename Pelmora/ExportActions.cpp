// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/ExportActions.h"

#include "platform/qt/QtUtf8.h"

#include <QPointer>

#include <cstring>
#include <optional>
#include <utility>

namespace pelmora {

using platform::qStringFromUtf8;

// Carries out exporting and copying, and reports the outcome through the toast hook. Exporting has
// two stages: exportRecords() opens the save panel, and the panel's callback passes the chosen
// path to finishExport(), which renders and writes the records. Copying is done at once.
ExportActions::ExportActions(platform::SavePanel& savePanel, const platform::FileAccess& files,
                             platform::Clipboard& clipboard, Hooks hooks, QObject* parent)
    : QObject(parent), savePanel_(savePanel), files_(files), clipboard_(clipboard),
      hooks_(std::move(hooks)) {}

void ExportActions::exportRecords(ExportFormat format) {
    const std::string extension(exportFormat::fileExtension(format));
    // The callback may run after this object has been destroyed; the QPointer is null by then,
    // where a captured `this` would dangle.
    QPointer<ExportActions> self(this);
    savePanel_.save("pelmora-history." + extension,
                    platform::FileType{exportFormat::fileTypeDescription(format), extension},
                    [self, format](std::optional<std::string> path) {
                        // Without a path nothing is written and no toast appears.
                        if (!self || !path || path->empty())
                            return;
                        self->finishExport(format, *path);
                    });
}

void ExportActions::finishExport(ExportFormat format, const std::string& path) {
    // Fetched once the path is known, so the file holds the records shown at that moment, and the
    // toast counts the same list.
    const auto records = hooks_.shownRecords();
    const std::string text = exportFormat::render(format, records);
    // An export is made to be handed on: readable as the user's other new files are.
    if (int error = files_.writeFileAtomically(path, text, platform::FileSharing::Shared)) {
        hooks_.toast(QStringLiteral("导出失败: ") + QString::fromLocal8Bit(std::strerror(error)),
                     true);
        return;
    }
    // The toast names just the file: "/tmp/a.csv" becomes "a.csv", and a path without a slash
    // stays whole.
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    hooks_.toast(QStringLiteral("已导出 ") + QString::number(records.size()) +
                     QStringLiteral(" 条到 ") + qStringFromUtf8(name),
                 false);
}

void ExportActions::copy(const NotificationRecord& record) {
    clipboard_.setText(clipboardText(record));
    hooks_.toast(QStringLiteral("已复制事件信息"), false);
}

void ExportActions::copyText(const std::string& text, const QString& label) {
    clipboard_.setText(text);
    hooks_.toast(label, false);
}

} // namespace pelmora
