#include "notification-core/RecordJson.h"

#include <charconv>

namespace pelmora::recordjson {

namespace {

using platform::json::Style;

void appendEscaped(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    std::size_t run = 0; // start of the bytes not yet copied
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out.append(s.data() + run, s.size() - run);
}

// `s` with every byte that does not begin a well-formed character replaced by U+FFFD.
std::string repaired(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t len = 1;
        while (len <= 4 && i + len <= s.size() && !platform::utf8::isValid(s.substr(i, len)))
            ++len;
        if (len <= 4 && i + len <= s.size()) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

struct Writer {
    std::string& out;
    Style style;

    void newline(int depth) {
        if (style == Style::Indented) {
            out += '\n';
            out.append(std::size_t(depth) * 2, ' ');
        }
    }
    // Starts a member of an object at `depth`; the first member gets no comma.
    void key(std::string_view name, int depth, bool first) {
        if (!first)
            out += ',';
        newline(depth);
        out += '"';
        out += name;
        out += style == Style::Indented ? "\": " : "\":";
    }
    void string(std::string_view s) { appendString(out, s); }
    void number(std::int64_t v) {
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
    if (platform::utf8::isValid(s))
        appendEscaped(out, s);
    else
        appendEscaped(out, repaired(s));
    out += '"';
}

void appendRecord(std::string& out, const NotificationRecord& r, DatePrecision precision,
                  Style style, int depth) {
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
        w.key("interacted", inner + 1, true);
        out += '{';
        w.key("actionCode", inner + 2, true);
        w.number(r.kind.actionCode);
        w.newline(inner + 1);
        out += '}';
    } else {
        w.key("delivered", inner + 1, true);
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
