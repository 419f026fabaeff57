// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/ExportFormat.h"

#include "platform/JsonWriter.h"

#include <boost/json/array.hpp>

namespace pelmora::exportFormat {

// Turns a list of notification records into the text of an export, as CSV or JSON, and a single
// record into clipboard text. The raw format names are the base from which parsing, display names
// and the file extension are derived, so changing one changes them all. Rendering builds the whole
// text in memory, and no state is kept between calls.
std::string_view rawValue(ExportFormat format) {
    return format == ExportFormat::json ? "json" : "csv";
}

std::optional<ExportFormat> fromRawValue(std::string_view raw) {
    for (ExportFormat f : allCases)
        if (rawValue(f) == raw)
            return f;
    return std::nullopt;
}

std::string displayName(ExportFormat format) {
    std::string name(rawValue(format));
    for (char& c : name)
        c = char(c - 'a' + 'A');
    return name;
}

std::string fileTypeDescription(ExportFormat format) {
    return format == ExportFormat::json ? "JSON" : "CSV";
}

namespace {

void appendQuoted(std::string& out, std::string_view field) {
    out += '"';
    for (char c : field) {
        // An inner quote gets a second one before it, so a"b becomes "a""b"; commas and line feeds
        // can stay as they are inside the quotes.
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

std::string kindText(const NotificationRecord::Kind& kind) {
    if (!kind.isInteraction())
        return "delivered";
    return "interacted:" + std::to_string(kind.actionCode);
}

std::string renderCsv(const std::vector<NotificationRecord>& records) {
    std::string out = "timestamp,app,bundle_id,kind,agent,notification_uuid";
    out.reserve(out.size() + records.size() * 160);
    for (const auto& r : records) {
        // Written before each record, so an empty list gives the header alone.
        out += '\n';
        appendQuoted(out, formatIso8601(r.deliveredAt, DatePrecision::WholeSeconds));
        out += ',';
        appendQuoted(out, r.appName);
        out += ',';
        appendQuoted(out, r.bundleID);
        out += ',';
        appendQuoted(out, kindText(r.kind));
        out += ',';
        appendQuoted(out, r.agent);
        out += ',';
        appendQuoted(out, r.notificationUUID);
    }
    return out;
}

std::string renderJson(const std::vector<NotificationRecord>& records) {
    boost::json::array array;
    array.reserve(records.size());
    for (const auto& r : records)
        array.push_back(toJson(r, DatePrecision::WholeSeconds));
    std::string text = platform::json::write(array, platform::json::Style::Indented);
    // Tests the finished text as a whole: one invalid sequence replaces the entire export, not
    // just its record.
    if (!platform::utf8::isValid(text))
        return "[]";
    return text;
}

} // namespace

std::string render(ExportFormat format, const std::vector<NotificationRecord>& records) {
    return format == ExportFormat::json ? renderJson(records) : renderCsv(records);
}

} // namespace pelmora::exportFormat

namespace pelmora {

std::string clipboardText(const NotificationRecord& record) {
    std::string text;
    for (const std::string* part : {&record.appName, &record.bundleID, &record.notificationUUID}) {
        if (part->empty())
            continue;
        // Since empty parts are skipped, text is non-empty exactly when a part precedes this one.
        if (!text.empty())
            text += '\n';
        text += *part;
    }
    return text;
}

} // namespace pelmora
