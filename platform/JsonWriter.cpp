// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/JsonWriter.h"

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace platform::json {

namespace {

void writeString(std::string& out, std::string_view s) {
    out += '"';
    appendEscaped(out, s);
    out += '"';
}

// In compact style this adds nothing, so callers need not test the style; at depth 2 the indented
// style adds a line break and four spaces.
void newline(std::string& out, Style style, int depth) {
    if (style == Style::Indented) {
        out += '\n';
        out.append(std::size_t(depth) * 2, ' ');
    }
}

// Appends `v` by recursion, one call level per nesting level. `depth` is that of the line holding
// the closing bracket; the contents go one deeper. The caller has already placed the cursor, so no
// indentation comes before the value itself.
void writeValue(std::string& out, const boost::json::value& v, Style style, int depth) {
    switch (v.kind()) {
    case boost::json::kind::null:
        out += "null";
        break;
    case boost::json::kind::bool_:
        out += v.get_bool() ? "true" : "false";
        break;
    case boost::json::kind::int64:
        out += std::to_string(v.get_int64());
        break;
    case boost::json::kind::uint64:
        out += std::to_string(v.get_uint64());
        break;
    case boost::json::kind::double_: {
        const double d = v.get_double();
        // `to_chars` would spell these "inf" or "nan", which a JSON parser rejects.
        if (!std::isfinite(d)) {
            out += "null";
            break;
        }
        // The shortest form of a double takes at most 24 characters, as in
        // "-1.7976931348623157e+308", so the conversion cannot run out of room and `r.ec` needs no
        // check.
        char buffer[64];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
        out.append(buffer, r.ptr);
        break;
    }
    case boost::json::kind::string:
        writeString(out, v.get_string());
        break;
    case boost::json::kind::array: {
        const auto& a = v.get_array();
        // Leaving early keeps an empty array on one line; the code below would put a line break
        // between its brackets when indenting.
        if (a.empty()) {
            out += "[]";
            break;
        }
        out += '[';
        bool first = true;
        for (const auto& item : a) {
            if (!first)
                out += ',';
            first = false;
            newline(out, style, depth + 1);
            writeValue(out, item, style, depth + 1);
        }
        newline(out, style, depth);
        out += ']';
        break;
    }
    case boost::json::kind::object: {
        const auto& o = v.get_object();
        if (o.empty()) {
            out += "{}";
            break;
        }
        // Sorting pointers leaves the caller's object in its own order and copies no member. They
        // stay valid because the object is not changed during the call.
        std::vector<const boost::json::key_value_pair*> members;
        members.reserve(o.size());
        for (const auto& kv : o)
            members.push_back(&kv);
        // Keys within one object are unique, so an unstable sort still gives the same order every
        // time.
        std::sort(members.begin(), members.end(),
                  [](auto* a, auto* b) { return a->key() < b->key(); });
        out += '{';
        bool first = true;
        for (const auto* kv : members) {
            if (!first)
                out += ',';
            first = false;
            newline(out, style, depth + 1);
            writeString(out, kv->key());
            out += style == Style::Indented ? ": " : ":";
            writeValue(out, kv->value(), style, depth + 1);
        }
        newline(out, style, depth);
        out += '}';
        break;
    }
    }
}

} // namespace

// Copies stretches of ordinary bytes in one go and breaks off only at a byte that needs an escape.
// For a"b the quote at index 1 flushes "a", sets `run` to 2 and adds the escaped quote; the final
// append brings "b".
void appendEscaped(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    std::size_t run = 0; // start of the bytes not yet copied
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Where char is signed, the bytes of a multi-byte UTF-8 character would be negative, pass
        // for control characters below 0x20 and give a negative index into `hex`.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            // Only control characters below 0x20 without a short form get here, so two hex digits
            // are enough: 0x1f ends in "1f".
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    // Adds what follows the last escape, or the whole text when nothing needed one.
    out.append(s.data() + run, s.size() - run);
}

// The text ends with the value itself; no line break is added after it in either style.
std::string write(const boost::json::value& value, Style style) {
    std::string out;
    writeValue(out, value, style, 0);
    return out;
}

} // namespace platform::json
