// SPDX-License-Identifier: GPL-3.0-or-later
#include "organizer-core/JournalRecords.h"

#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <sys/random.h>

namespace desktop {

namespace json = boost::json;

namespace {

// Turns journal records into JSON text and back, and makes the batch ids and folder URLs they
// hold. Reading goes from readBatch through decodeBatch to decodeItem and decodeIdentity; each
// level reads its fields through a Reader, which keeps the first problem, and ends in either a
// complete record or one decodeError. Writing runs the same levels by hand in writeBatch, so the
// key names and the set of optional keys must stay in step on both sides. The functions share no
// state between calls.
PlatformError decodeError(std::string what) {
    return PlatformError{std::move(what), 0};
}

// Field readers over one object; each remembers the first thing that went wrong.
class Reader {
public:
    // Both the record name and the parsed value are borrowed, so they must outlive the reader.
    // With a value that is not an object, object_ stays null and later reads return defaults
    // without adding to the error.
    Reader(const json::value& value, std::string_view record) : record_(record) {
        object_ = value.if_object();
        if (!object_)
            fail(std::string(record_) + " is not an object");
    }

    // A missing key counts as a failure, so an optional key has to be checked with has() first. A
    // key present with a JSON null still gives a non-null pointer, and the typed readers then
    // reject its kind.
    const json::value* field(std::string_view key) {
        if (!object_)
            return nullptr;
        const json::value* v = object_->if_contains(key);
        if (!v)
            fail(std::string(record_) + ": \"" + std::string(key) + "\" is missing");
        return v;
    }

    template <class T> T number(std::string_view key) {
        const json::value* v = field(key);
        if (!v)
            return T{};
        json::error_code ec;
        // The conversion is checked against T: 3.0 reads as the integer 3, while 3.5, or
        // 3000000000 for a 32-bit field, sets ec instead of being rounded or cut.
        const T n = v->to_number<T>(ec);
        if (ec)
            fail(std::string(record_) + ": \"" + std::string(key) + "\" is not a fitting number");
        return n;
    }

    bool boolean(std::string_view key) {
        const json::value* v = field(key);
        if (!v)
            return false;
        if (!v->is_bool()) {
            fail(std::string(record_) + ": \"" + std::string(key) + "\" is not true or false");
            return false;
        }
        return v->get_bool();
    }

    std::string string(std::string_view key) {
        const json::value* v = field(key);
        if (!v)
            return {};
        if (!v->is_string()) {
            fail(std::string(record_) + ": \"" + std::string(key) + "\" is not a string");
            return {};
        }
        // Copied out, so the record does not depend on the parsed JSON after decoding.
        return std::string(v->get_string());
    }

    bool has(std::string_view key) const { return object_ && object_->contains(key); }
    void fail(std::string what) {
        // The first failure wins; later ones are often only its consequences, such as checks made
        // on a default value.
        if (!error_)
            error_ = std::move(what);
    }
    // Flattens a nested record's failure to text, so it falls under the same first-one-wins rule.
    void fail(const Failure& f) { fail(f.description()); }
    const std::optional<std::string>& error() const { return error_; }

private:
    std::string_view record_;
    const json::object* object_ = nullptr;
    std::optional<std::string> error_;
};

// The text is UTF-8 already: names that are not never reach a record.
void writeString(std::string& out, std::string_view s) {
    out += '"';
    platform::json::appendEscaped(out, s);
    out += '"';
}

template <class T> void writeNumber(std::string& out, T value) {
    // 32 bytes always suffice: a 64-bit integer takes at most 20 characters and the shortest form
    // of a double at most 24, so the result's error code need not be checked.
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

// Written here rather than by the shared writer, which sorts keys: a journal file keeps
// the order in which its records declare their fields.
void writeOrdered(std::string& out, const json::value& value) {
    switch (value.kind()) {
    case json::kind::object: {
        out += '{';
        bool first = true;
        // A Boost.JSON object iterates in insertion order, which is what carries the source order
        // of the keys into the output.
        for (const auto& [key, member] : value.get_object()) {
            if (!first)
                out += ',';
            first = false;
            writeString(out, key);
            out += ':';
            writeOrdered(out, member);
        }
        out += '}';
        break;
    }
    case json::kind::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value.get_array()) {
            if (!first)
                out += ',';
            first = false;
            writeOrdered(out, element);
        }
        out += ']';
        break;
    }
    case json::kind::string:
        writeString(out, value.get_string());
        break;
    case json::kind::int64:
        writeNumber(out, value.get_int64());
        break;
    case json::kind::uint64:
        writeNumber(out, value.get_uint64());
        break;
    case json::kind::double_:
        if (std::isfinite(value.get_double()))
            writeNumber(out, value.get_double()); // shortest form that reads back exactly
        else
            out += "null";
        break;
    case json::kind::bool_:
        out += value.get_bool() ? "true" : "false";
        break;
    case json::kind::null:
        out += "null";
        break;
    }
}

// Takes an unsigned char so that UTF-8 bytes from 0x80 up miss the ranges and get escaped. The
// characters '%', '?' and '#' are left out on purpose: pathFromFileURL gives them a meaning of
// their own when they stand raw.
bool allowedInPath(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("-._~!$&'()*+,;=:@/").find(char(c)) != std::string_view::npos;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Reads the four fields without stopping, since a failed read just yields zero. The single check
// at the end is what keeps such a half-filled identity from being returned.
Expected<FileIdentity> decodeIdentity(const json::value& value) {
    Reader r(value, "identity");
    FileIdentity identity;
    identity.device = r.number<std::int32_t>("device");
    identity.inode = r.number<std::uint64_t>("inode");
    identity.birthSeconds = r.number<std::int64_t>("birthSeconds");
    identity.birthNanoseconds = r.number<std::int64_t>("birthNanoseconds");
    if (r.error())
        return decodeError(*r.error());
    return identity;
}

Expected<OrganizationItem> decodeItem(const json::value& value) {
    Reader r(value, "item");
    OrganizationItem item;
    item.name = r.string("name");
    item.group = r.string("group");
    item.modified.sinceReferenceDate = r.number<double>("modified");
    item.bytes = r.number<std::int64_t>("bytes");
    item.isDirectory = r.boolean("isDirectory");
    item.conflict = r.boolean("conflict");
    if (const json::value* v = r.field("identity")) {
        auto identity = decodeIdentity(*v);
        if (identity)
            item.identity = *identity;
        else
            r.fail(identity.error());
    }
    if (r.error())
        return decodeError(*r.error());
    return item;
}

Expected<MoveBatch> decodeBatch(const json::value& value) {
    Reader r(value, "batch");
    MoveBatch batch;
    batch.id = r.string("id");
    // The id names the batch's file; anything but a canonical UUID is damage.
    if (!r.error() && canonicalBatchId(batch.id) != batch.id)
        r.fail("batch: \"id\" is not an upper-case UUID");
    batch.createdAt.sinceReferenceDate = r.number<double>("createdAt");
    const std::string root = r.string("root");
    // The URL is examined only while nothing has failed, because after a failure root may be just
    // the empty default.
    if (!r.error()) {
        if (auto path = pathFromFileURL(root))
            batch.root = *path;
        else
            r.fail("batch: \"root\" is not a file URL");
    }
    if (const json::value* v = r.field("identity")) {
        auto identity = decodeIdentity(*v);
        if (identity)
            batch.identity = *identity;
        else
            r.fail(identity.error());
    }
    if (const json::value* v = r.field("items")) {
        if (const auto* items = v->if_array()) {
            batch.items.reserve(items->size());
            for (const auto& element : *items) {
                auto item = decodeItem(element);
                if (!item) {
                    r.fail(item.error());
                    // One bad item rejects the whole batch, so decoding the rest would gain
                    // nothing.
                    break;
                }
                batch.items.push_back(std::move(item).value());
            }
        } else {
            r.fail("batch: \"items\" is not an array");
        }
    }
    if (r.has("moved"))
        batch.moved = r.number<std::int64_t>("moved");
    // Required, unlike "moved" and "watched" around it: writeBatch puts this key in each record.
    batch.isRestored = r.boolean("isRestored");
    if (r.has("watched"))
        batch.watched = r.boolean("watched");
    // Written only by batches that made folders; older records have none.
    if (r.has("createdFolders")) {
        // has() was just checked, so field() cannot return null here. The pointer doubles as the
        // failure flag: a value that is not an array and a bad element both leave it null, giving
        // one message for both. An empty array passes.
        const json::array* folders = r.field("createdFolders")->if_array();
        for (std::size_t i = 0; folders && i < folders->size(); ++i) {
            const json::string* path = (*folders)[i].if_string();
            if (!path || path->empty()) {
                folders = nullptr;
                break;
            }
            batch.createdFolders.emplace_back(*path);
        }
        if (!folders)
            r.fail("batch: \"createdFolders\" is not an array of folder paths");
    }
    if (r.error())
        return decodeError(*r.error());
    return batch;
}

namespace {

// Appends `"key":` after a comma unless it is the object's first key.
void writeKey(std::string& out, std::string_view key, bool first = false) {
    if (!first)
        out += ',';
    writeString(out, key);
    out += ':';
}

void writeDouble(std::string& out, double value) {
    if (std::isfinite(value))
        writeNumber(out, value); // the shortest form that reads back exactly
    else
        out += "null";
}

void writeIdentity(std::string& out, const FileIdentity& identity) {
    out += '{';
    writeKey(out, "device", true);
    writeNumber(out, identity.device);
    writeKey(out, "inode");
    writeNumber(out, identity.inode);
    writeKey(out, "birthSeconds");
    writeNumber(out, identity.birthSeconds);
    writeKey(out, "birthNanoseconds");
    writeNumber(out, identity.birthNanoseconds);
    out += '}';
}

void writeItem(std::string& out, const OrganizationItem& item) {
    out += '{';
    writeKey(out, "name", true);
    writeString(out, item.name);
    writeKey(out, "group");
    writeString(out, item.group);
    writeKey(out, "modified");
    writeDouble(out, item.modified.sinceReferenceDate);
    writeKey(out, "bytes");
    writeNumber(out, item.bytes);
    writeKey(out, "isDirectory");
    out += item.isDirectory ? "true" : "false";
    writeKey(out, "conflict");
    out += item.conflict ? "true" : "false";
    writeKey(out, "identity");
    writeIdentity(out, item.identity);
    out += '}';
}

} // namespace

// Keys appear in the order written here. "moved", "watched" and "createdFolders" are left out when
// unset, false or empty, and decodeBatch accepts their absence; a new optional key needs the same
// has() check there.
std::string writeBatch(const MoveBatch& batch) {
    std::string out;
    // Only an estimate to save reallocations: 10 items reserve 2816 bytes, and longer names simply
    // make the string grow.
    out.reserve(256 + batch.items.size() * 256);
    out += '{';
    writeKey(out, "id", true);
    writeString(out, batch.id);
    writeKey(out, "createdAt");
    writeDouble(out, batch.createdAt.sinceReferenceDate);
    writeKey(out, "root");
    writeString(out, folderURL(batch.root));
    writeKey(out, "identity");
    writeIdentity(out, batch.identity);
    writeKey(out, "items");
    out += '[';
    for (std::size_t i = 0; i < batch.items.size(); ++i) {
        if (i > 0)
            out += ',';
        writeItem(out, batch.items[i]);
    }
    out += ']';
    if (batch.moved) {
        writeKey(out, "moved");
        writeNumber(out, *batch.moved);
    }
    writeKey(out, "isRestored");
    out += batch.isRestored ? "true" : "false";
    if (batch.watched) {
        writeKey(out, "watched");
        out += "true";
    }
    if (!batch.createdFolders.empty()) {
        writeKey(out, "createdFolders");
        out += '[';
        for (std::size_t i = 0; i < batch.createdFolders.size(); ++i) {
            if (i > 0)
                out += ',';
            writeString(out, batch.createdFolders[i]);
        }
        out += ']';
    }
    out += '}';
    return out;
}

// Malformed text and well-formed JSON of the wrong shape both come back as a decodeError; only the
// first gets the "not JSON" prefix.
Expected<MoveBatch> readBatch(std::string_view text) {
    json::error_code ec;
    const json::value value = platform::json::parseExact(text, ec);
    if (ec)
        return decodeError("not JSON: " + ec.message());
    return decodeBatch(value);
}

std::string writeInOrder(const json::value& value) {
    std::string out;
    writeOrdered(out, value);
    return out;
}

std::string folderURL(std::string_view absolutePath) {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : absolutePath) {
        if (allowedInPath(c)) {
            url += char(c);
        } else {
            url += '%';
            // The byte is unsigned, so both indexes stay within 0 to 15; a space (0x20) becomes
            // "%20".
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    if (url.back() != '/')
        url += '/';
    return url;
}

std::optional<std::string> pathFromFileURL(std::string_view url) {
    constexpr std::string_view scheme = "file://";
    if (!url.starts_with(scheme))
        return std::nullopt;
    url.remove_prefix(scheme.size());
    if (url.starts_with("localhost/"))
        url.remove_prefix(std::string_view("localhost").size());
    if (!url.starts_with('/'))
        return std::nullopt;
    std::string path;
    path.reserve(url.size());
    for (std::size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        // No path holds a NUL, whether it comes escaped or raw (a JSON "\u0000").
        if (c == '?' || c == '#' || c == '\0')
            return std::nullopt;
        if (c != '%') {
            path += c;
            continue;
        }
        // Both digits must exist: a text ending in "%4" is refused here before url[i + 2] could
        // read past the end.
        if (i + 2 >= url.size())
            return std::nullopt;
        const int high = hexValue(url[i + 1]);
        const int low = hexValue(url[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0))
            return std::nullopt;
        path += char(high * 16 + low);
        // Together with the loop's own step this passes the whole escape, so a decoded '%' is not
        // decoded again: "%2541" becomes "%41".
        i += 2;
    }
    // Undoes the slash folderURL appends, but keeps a lone "/" so that the root folder does not
    // become an empty path.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string newBatchId() {
    unsigned char bytes[16];
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what is already filled.
    while (filled < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n > 0) {
            filled += std::size_t(n);
        } else if (errno != EINTR) {
            // With getrandom failing for another reason, this fills just the remaining bytes,
            // which also ends the outer loop.
            std::random_device device;
            for (; filled < sizeof bytes; ++filled)
                bytes[filled] = static_cast<unsigned char>(device());
        }
    }
    // Keeps the low four bits and fixes the high ones: 0xAB becomes 0x4B, so the third group
    // starts with '4'.
    bytes[6] = (bytes[6] & 0x0F) | 0x40; // version 4
    bytes[8] = (bytes[8] & 0x3F) | 0x80; // RFC 4122 variant
    static const char hex[] = "0123456789ABCDEF";
    std::string id;
    for (int i = 0; i < 16; ++i) {
        // Dashes before these bytes land at text positions 8, 13, 18 and 23, the ones
        // canonicalBatchId demands; 32 digits and 4 dashes make its 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id += '-';
        id += hex[bytes[i] >> 4];
        id += hex[bytes[i] & 15];
    }
    return id;
}

// Accepts either letter case and returns upper case; decodeBatch compares the result with its
// input, so a lower-case id inside a record is still refused. Only the layout is checked, not the
// version or variant bits. The result holds just hex digits and dashes, so no '/' or '.' reaches a
// file name built from it.
std::optional<std::string> canonicalBatchId(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    std::string id(text);
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash) {
            if (id[i] != '-')
                return std::nullopt;
            continue;
        }
        if (hexValue(id[i]) < 0)
            return std::nullopt;
        if (id[i] >= 'a' && id[i] <= 'f')
            id[i] = char(id[i] - 'a' + 'A');
    }
    return id;
}

} // namespace desktop
