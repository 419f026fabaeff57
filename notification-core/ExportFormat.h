// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file formats of an export and the texts that go on the clipboard.

#include "notification-core/NotificationRecord.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

enum class ExportFormat { json, csv };

namespace exportFormat {

// json, then csv.
inline constexpr std::array<ExportFormat, 2> allCases = {ExportFormat::json, ExportFormat::csv};

// "json" or "csv"; also the format's id and its file extension.
std::string_view rawValue(ExportFormat format);
// The exact raw value, or none.
std::optional<ExportFormat> fromRawValue(std::string_view raw);
// The raw value in upper case: "JSON", "CSV".
std::string displayName(ExportFormat format);
inline std::string_view fileExtension(ExportFormat format) {
    return rawValue(format);
}
// How the save dialog names the format's file type.
std::string fileTypeDescription(ExportFormat format);

// The file text of `records` in list order.
// CSV: the header "timestamp,app,bundle_id,kind,agent,notification_uuid", then one line
// per record with every field quoted (inner quotes doubled); lines joined by a single
// line feed, none after the last; timestamps in UTC without fractional seconds.
// JSON: an indented array of the records' JSON forms with sorted keys and timestamps
// in UTC without fractional seconds; "[]" should the text not be valid UTF-8.
std::string render(ExportFormat format, const std::vector<NotificationRecord>& records);

} // namespace exportFormat

// The text `copy(record)` puts on the clipboard: appName, bundleID and
// notificationUUID, leaving out the empty ones, joined by line feeds.
std::string clipboardText(const NotificationRecord& record);

} // namespace pelmora
