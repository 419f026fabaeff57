// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/RecordJson.h"

#include <charconv>

namespace pelmora::recordjson {

namespace {

using platform::json::Style;

// Appends a notification record as JSON text directly to the caller's string. appendRecord() lays
// out the members by hand, Writer puts the comma, line break and indentation before each key, and
// text values pass through appendString(). Nothing sorts the members afterwards, so a new one must
// be inserted at its place in key order.
struct Writer {
    std::string& out;
    Style style;

    void newline(int depth) {
        if (style == Style::Indented) {
            out += '\n';
            // Two spaces per level: depth 2 indents by four.
            out.append(std::size_t(depth) * 2, ' ');
        }
    }
    // Starts a member of an object at `depth`; the first member gets no comma.
    void key(std::string_view name, int depth, bool first) {
        if (!first)
            out += ',';
        newline(depth);
        out += '"';
        // The name is appended without escaping, so it must be a plain literal that needs none.
        out += name;
        out += style == Style::Indented ? "\": " : "\":";
    }
    void string(std::string_view s) { appendString(out, s); }
    void number(std::int64_t v) {
        // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out
        // of room; it writes no terminator, hence the end pointer.
        char buffer[24];
        out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
    }
    void number(std::uint64_t v) {
        char buffer[24];
        out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
    }
};

} // namespace

void appendString(std::string& out, std::string_view s) {
    out += '"';
    // Only invalid text pays for a repaired copy.
    if (platform::utf8::isValid(s))
        platform::json::appendEscaped(out, s);
    else
        platform::json::appendEscaped(out, platform::utf8::repaired(s));
    out += '"';
}

void appendRecord(std::string& out, const NotificationRecord& r, DatePrecision precision,
                  Style style, int depth) {
    // `w` holds a reference to `out`, so its calls and the direct appends land in one string in
    // order.
    Writer w{out, style};
    const int inner = depth + 1;
    out += '{';
    w.key("agent", inner, true);
    w.string(r.agent);
    w.key("appName", inner, false);
    w.string(r.appName);
    w.key("bundleID", inner, false);
    w.string(r.bundleID);
    w.key("deliveredAt", inner, false);
    out += '"';
    appendIso8601(out, r.deliveredAt, precision);
    out += '"';
    w.key("firstSeenAt", inner, false);
    out += '"';
    appendIso8601(out, r.firstSeenAt, precision);
    out += '"';
    w.key("id", inner, false);
    w.string(r.id);
    w.key("kind", inner, false);
    out += '{';
    if (r.kind.isInteraction()) {
        // For a record at depth 0 this key sits at depth 2 and actionCode at depth 3, indented by
        // four and six spaces.
        w.key("interacted", inner + 1, true);
        out += '{';
        w.key("actionCode", inner + 2, true);
        w.number(r.kind.actionCode);
        w.newline(inner + 1);
        out += '}';
    } else {
        w.key("delivered", inner + 1, true);
        // Stays on one line in both styles, as an empty object has no members to indent.
        out += "{}";
    }
    w.newline(inner);
    out += '}';
    w.key("notificationUUID", inner, false);
    w.string(r.notificationUUID);
    w.key("rowID", inner, false);
    w.number(r.rowID);
    w.newline(depth);
    out += '}';
}

} // namespace pelmora::recordjson
