#include "notification-core/BiomeReader.h"

#include "platform/UserFolders.h"
#include "platform/linux/LinuxFileAccess.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace pelmora {

// How the scan stays linear
// -------------------------
// At every scan position the rules try up to two record bodies of up to 24 fields, and a
// failed try moves the scan on by one byte only. Read literally that is up to 48 field
// decodings, some of them 255-byte UTF-8 checks, per byte of the file: a file of one
// repeated byte such as 0x7A (every position starts a body of 24 long text fields) takes
// minutes. Two facts make it linear:
//
//  * How a field decodes depends only on where it starts. So the fields of a body form a
//    chain through the file (each field's end is the next field's start), and the body
//    that starts at a field is the rest of the body that starts one field earlier.
//    Whether a body is accepted needs only three numbers of the chain from its start:
//    how many fields it counts (at most 24), and at which field the first kept text and
//    the first usable double come. Each position's numbers follow from those of the
//    next field's start, so each is computed once (memoised, filled from the end of a
//    chain backwards) and every later try at that position costs one lookup.
//  * Whether a run of bytes is text without line breaks is answered in constant time by
//    one pass over the file that marks every byte where UTF-8 decoding goes wrong or a
//    line-break character begins (see TextIndex).
//
// Decoding an accepted body and finding where the scan resumes after it walk only bytes
// that the scan then skips, so the whole file costs a bounded amount of work per byte.

namespace {

constexpr int maxFields = 24;
constexpr double twoDays = 172'800.0;
constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highBits = 0x8080808080808080ULL;

bool isContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 character at `s[i]` (no overlong forms, no
// surrogates, at most U+10FFFF), or 0.
std::size_t charLength(const std::uint8_t* s, std::size_t n, std::size_t i) {
    const std::uint8_t c = s[i];
    if (c < 0x80)
        return 1;
    std::size_t len;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else
        return 0;
    if (i + len > n || s[i + 1] < lo || s[i + 1] > hi)
        return 0;
    for (std::size_t k = 2; k < len; ++k)
        if (!isContinuation(s[i + k]))
            return 0;
    return len;
}

// Whether the word holds a byte in 0x0A…0x0D (all bytes below 0x80).
bool hasLineBreakByte(std::uint64_t x) {
    // Bit twiddling hack "hasbetween(x, 9, 14)": exact for 7-bit bytes.
    constexpr std::uint64_t low7 = ones * 127;
    return ((ones * (127 + 14) - (x & low7)) & ~x & ((x & low7) + ones * (127 - 9)) & highBits) != 0;
}

// Marks every position where text decoding cannot pass: the lead of an ill-formed or
// cut-off UTF-8 character, a continuation byte that belongs to no character, and the
// first byte of a line-break character (U+000A…U+000D, U+0085, U+2028, U+2029). Because
// UTF-8 synchronises itself, a decoding that starts at any byte that is not a
// continuation byte makes the same decisions as this one pass from the start of the
// file, so a run of bytes is clean text exactly when it starts on such a byte, holds no
// marked position, and its last character ends where the run ends.
class TextIndex {
public:
    TextIndex(const std::uint8_t* s, std::size_t n)
        : s_(s), n_(n), bits_(n / 64 + 1, 0), before_(n / 64 + 2, 0) {
        std::size_t i = 0;
        while (i < n) {
            if (i + 8 <= n) {
                std::uint64_t word;
                std::memcpy(&word, s + i, 8);
                if ((word & highBits) == 0 && !hasLineBreakByte(word)) {
                    i += 8;
                    continue;
                }
            }
            const std::uint8_t c = s[i];
            if (c < 0x80) {
                if (c >= 0x0A && c <= 0x0D)
                    mark(i);
                ++i;
                continue;
            }
            const std::size_t len = isContinuation(c) ? 0 : charLength(s, n, i);
            if (len == 0) {
                mark(i);
                ++i;
                continue;
            }
            if ((len == 2 && c == 0xC2 && s[i + 1] == 0x85) ||
                (len == 3 && c == 0xE2 && s[i + 1] == 0x80 && (s[i + 2] == 0xA8 || s[i + 2] == 0xA9)))
                mark(i);
            i += len;
        }
        for (std::size_t w = 0; w < bits_.size(); ++w)
            before_[w + 1] = before_[w] + std::uint32_t(std::popcount(bits_[w]));
    }

    // Whether s[begin, begin + length) is well-formed UTF-8 without line breaks.
    bool isCleanText(std::size_t begin, std::size_t length) const {
        const std::size_t end = begin + length;
        if (length == 0 || isContinuation(s_[begin]) || marksBefore(end) != marksBefore(begin))
            return false;
        std::size_t last = end - 1;
        while (last > begin && isContinuation(s_[last]) && end - last < 4)
            --last;
        return !isContinuation(s_[last]) && last + charLength(s_, n_, last) == end;
    }

private:
    void mark(std::size_t i) { bits_[i / 64] |= std::uint64_t(1) << (i % 64); }
    std::uint32_t marksBefore(std::size_t i) const {
        const std::uint64_t below = (std::uint64_t(1) << (i % 64)) - 1;
        return before_[i / 64] + std::uint32_t(std::popcount(bits_[i / 64] & below));
    }

    const std::uint8_t* s_;
    std::size_t n_;
    std::vector<std::uint64_t> bits_;
    std::vector<std::uint32_t> before_; // marks in the words before each word
};

enum class FieldType : std::uint8_t { End, Text, DroppedText, UsableDouble, OtherDouble, Varint };

struct Field {
    FieldType type = FieldType::End;
    std::size_t next = 0; // where the following field starts (may equal the file length)
    std::uint64_t varint = 0;
};

// What the chain of fields from one start gives a body: the fields it counts (at most
// 24) and the index of its first kept text and first usable double (24: none within
// the limit). Packed into 16 bits with a "known" flag for the memo.
struct Chain {
    std::uint8_t count = 0;
    std::uint8_t firstText = maxFields;
    std::uint8_t firstDouble = maxFields;

    bool accepted() const { return count >= 2 && firstText < count && firstDouble < count; }
    std::uint16_t pack() const {
        return std::uint16_t(0x8000 | count | (firstText << 5) | (firstDouble << 10));
    }
    static Chain unpack(std::uint16_t v) {
        return {std::uint8_t(v & 31), std::uint8_t((v >> 5) & 31), std::uint8_t((v >> 10) & 31)};
    }
    // The chain of a field of type `type` followed by the chain `rest`.
    static Chain prepend(FieldType type, Chain rest) {
        Chain c;
        c.count = std::uint8_t(std::min(maxFields, 1 + rest.count));
        c.firstText = type == FieldType::Text ? 0 : std::uint8_t(std::min(maxFields, rest.firstText + 1));
        c.firstDouble =
            type == FieldType::UsableDouble ? 0 : std::uint8_t(std::min(maxFields, rest.firstDouble + 1));
        return c;
    }
};

class SegmentScanner {
public:
    explicit SegmentScanner(std::string_view bytes)
        : s_(reinterpret_cast<const std::uint8_t*>(bytes.data())), n_(bytes.size()), text_(s_, n_),
          memo_(n_, 0) {}

    std::vector<RawRecord> scan() {
        std::vector<RawRecord> records;
        const std::size_t end = n_ - 4;
        std::size_t position = 32;
        while (position < end) {
            if (s_[position] == 0) {
                position = skipZeros(position);
                if (position >= n_ || position >= end)
                    break;
            }
            // The body behind an 8-byte prefix first, then a body right here.
            std::size_t start = position + 8;
            if (!accepts(start)) {
                start = position;
                if (!accepts(start)) {
                    ++position;
                    continue;
                }
            }
            records.push_back(decodeBody(start));
            position = fieldsEnd(start);
        }
        return records;
    }

private:
    std::size_t skipZeros(std::size_t i) const {
        while (i + 8 <= n_) {
            std::uint64_t word;
            std::memcpy(&word, s_ + i, 8);
            if (word != 0)
                return i + std::size_t(std::countr_zero(word) / 8);
            i += 8;
        }
        while (i < n_ && s_[i] == 0)
            ++i;
        return i;
    }

    Field decodeField(std::size_t p) const {
        Field f;
        const std::uint8_t tag = s_[p];
        if (tag < 8 || tag >= 0x80)
            return f;
        switch (tag & 7) {
        case 1: {
            if (n_ - p < 9)
                return f;
            double x;
            std::memcpy(&x, s_ + p + 1, 8); // little-endian host
            f.type = x > 0 && std::isfinite(x) ? FieldType::UsableDouble : FieldType::OtherDouble;
            f.next = p + 9;
            return f;
        }
        case 2: {
            if (p + 1 >= n_)
                return f;
            const std::size_t length = s_[p + 1];
            if (length == 0 || p + 2 + length > n_)
                return f;
            f.type = text_.isCleanText(p + 2, length) ? FieldType::Text : FieldType::DroppedText;
            f.next = p + 2 + length;
            return f;
        }
        case 0: {
            std::uint64_t value = 0;
            std::size_t i = p + 1;
            for (int k = 0;; ++k) {
                if (i >= n_) { // ran out: keep what was gathered
                    f.next = n_;
                    break;
                }
                const std::uint8_t b = s_[i];
                if (k == 9 && (b & 0x80))
                    return f; // an eleventh byte would follow: not a varint
                value |= std::uint64_t(b & 0x7F) << (7 * k); // the 10th byte gives bit 63 only
                ++i;
                if (!(b & 0x80)) {
                    f.next = i;
                    break;
                }
            }
            f.type = FieldType::Varint;
            f.varint = value;
            return f;
        }
        default:
            return f;
        }
    }

    // The chain from `start`, memoised. A chain is walked forward until it reaches a
    // known position or its end, then filled in backwards.
    Chain chainAt(std::size_t start) {
        if (memo_[start])
            return Chain::unpack(memo_[start]);
        pending_.clear();
        Chain rest; // the empty chain
        std::size_t p = start;
        for (;;) {
            if (memo_[p]) {
                rest = Chain::unpack(memo_[p]);
                break;
            }
            const Field f = decodeField(p);
            if (f.type == FieldType::End) {
                memo_[p] = Chain().pack();
                break;
            }
            pending_.push_back({p, f.type});
            if (f.next >= n_)
                break;
            p = f.next;
        }
        for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
            rest = Chain::prepend(it->second, rest);
            memo_[it->first] = rest.pack();
        }
        return Chain::unpack(memo_[start]);
    }

    bool accepts(std::size_t start) { return start < n_ && chainAt(start).accepted(); }

    RawRecord decodeBody(std::size_t start) {
        const int count = chainAt(start).count;
        RawRecord r;
        std::size_t p = start;
        for (int k = 0; k < count; ++k) {
            const Field f = decodeField(p);
            const int number = s_[p] >> 3;
            switch (f.type) {
            case FieldType::Text:
                r.strings.push_back({number, std::string(reinterpret_cast<const char*>(s_ + p + 2),
                                                         f.next - p - 2)});
                break;
            case FieldType::UsableDouble:
            case FieldType::OtherDouble: {
                double x;
                std::memcpy(&x, s_ + p + 1, 8);
                r.doubles.push_back({number, x});
                break;
            }
            case FieldType::Varint: r.varints.push_back({number, f.varint}); break;
            case FieldType::DroppedText:
            case FieldType::End: break;
            }
            p = f.next;
        }
        return r;
    }

    // Where the scan goes on after an accepted body: the same encoding walked without
    // decoding values and without the 24-field limit.
    std::size_t fieldsEnd(std::size_t p) const {
        for (;;) {
            if (p >= n_)
                return p;
            const std::uint8_t tag = s_[p];
            if (tag < 8 || tag >= 0x80)
                return p + 1;
            switch (tag & 7) {
            case 2: {
                if (p + 1 >= n_)
                    return p + 1;
                const std::size_t q = p + 2 + s_[p + 1];
                if (q > n_)
                    return p + 2;
                p = q;
                break;
            }
            case 1: p += 9; break;
            case 0: {
                std::size_t i = p + 1;
                while (i < n_ && (s_[i] & 0x80))
                    ++i;
                if (i >= n_)
                    return n_;
                p = i + 1;
                break;
            }
            default: return p + 1;
            }
        }
    }

    const std::uint8_t* s_;
    std::size_t n_;
    TextIndex text_;
    std::vector<std::uint16_t> memo_;
    std::vector<std::pair<std::size_t, FieldType>> pending_;
};

const std::array<std::string_view, 5> systemAgentMarkers = {
    "BTMNotificationAgent", "askpermissions", "_SYSTEM_CENTER_", "usernotificationsd",
    "notificationcenterui"};

bool namesSystemAgent(std::string_view s) {
    for (auto marker : systemAgentMarkers)
        if (s.find(marker) != std::string_view::npos)
            return true;
    return false;
}

void appendNumber(std::string& out, std::uint64_t value) {
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

void appendNumber(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

// Whole seconds since the Unix epoch, truncated toward zero. The reader only passes
// times between 2001 and two days from now, which fit easily.
std::int64_t wholeSeconds(double t) { return std::int64_t(std::trunc(t)); }

std::string deliveryID(std::string_view key, double t) {
    std::string id;
    id.reserve(3 + key.size() + 12);
    id += "d|";
    id += key;
    id += '|';
    appendNumber(id, wholeSeconds(t));
    return id;
}

bool isPermissionError(int error) { return error == EPERM || error == EACCES; }

} // namespace

std::string StreamReadError::localizedDescription() const {
    return code == noReadPermission ? "没有读取通知事件流的权限。" : "找不到通知事件流。";
}

namespace BiomeReader {

const Environment& systemEnvironment() {
    static const platform::LinuxFileAccess files;
    static const platform::SystemClock clock;
    static const Environment environment{files, clock, platform::homeFolder()};
    return environment;
}

std::string streamsRoot(const Environment& environment) {
    return environment.home + "/Library/Biome/streams/restricted";
}

const std::array<std::string_view, 2>& streamNames() {
    static const std::array<std::string_view, 2> names = {"Notification.Delivery",
                                                          "Notification.Usage"};
    return names;
}

namespace {

std::string streamFolder(const Environment& environment, std::string_view stream) {
    return streamsRoot(environment) + "/" + std::string(stream) + "/local";
}

bool isStreamFile(std::string_view name) { return name != "tombstone" && !name.starts_with('.'); }

} // namespace

DBAccessStatus probeAccess(const Environment& environment) {
    bool readable = false;
    bool sawData = false;
    for (auto stream : streamNames()) {
        const auto listing = environment.files.listFolder(streamFolder(environment, stream));
        if (listing.error == 0) {
            readable = true;
            for (const auto& name : listing.names)
                if (isStreamFile(name))
                    sawData = true;
        } else if (isPermissionError(listing.error)) {
            return DBAccessStatus::denied;
        }
    }
    if (readable)
        return sawData ? DBAccessStatus::granted : DBAccessStatus::notFound;
    if (environment.files.listFolder(streamsRoot(environment)).error == 0)
        return DBAccessStatus::notFound;
    if (environment.files.exists(environment.home + "/Library/Biome"))
        return DBAccessStatus::denied;
    return environment.files.listFolder(environment.home + "/Library").error == 0
               ? DBAccessStatus::denied
               : DBAccessStatus::notFound;
}

Result<StreamEvents, StreamReadError> fetchAllEvents(const Environment& environment) {
    switch (probeAccess(environment)) {
    case DBAccessStatus::notFound: return StreamReadError{StreamReadError::noSuchFile};
    case DBAccessStatus::denied: return StreamReadError{StreamReadError::noReadPermission};
    default: break;
    }
    StreamEvents result;
    const Timestamp now = environment.clock.now();
    for (auto stream : streamNames()) {
        const bool isUsage = stream == "Notification.Usage";
        const std::string folder = streamFolder(environment, stream);
        auto listing = environment.files.listFolder(folder);
        if (listing.error != 0)
            continue;
        std::sort(listing.names.begin(), listing.names.end());
        for (const auto& name : listing.names) {
            if (!isStreamFile(name))
                continue;
            const auto file = environment.files.readFile(folder + "/" + name);
            if (file.error != 0)
                continue;
            normalize(parseSegment(file.bytes), isUsage, result.events, result.uuidToBundleID, now);
        }
    }
    for (const auto& e : result.events)
        if (!e.notificationUUID.empty() && e.bundleID != "unknown.app")
            result.uuidToBundleID[e.notificationUUID] = e.bundleID;
    for (auto& e : result.events) {
        if (e.bundleID != "unknown.app")
            continue;
        const auto found = result.uuidToBundleID.find(e.notificationUUID);
        if (found != result.uuidToBundleID.end())
            e.bundleID = found->second;
    }
    std::stable_sort(result.events.begin(), result.events.end(),
                     [](const NotificationRecord& a, const NotificationRecord& b) {
                         return a.deliveredAt < b.deliveredAt;
                     });
    return result;
}

std::vector<RawRecord> parseSegment(std::string_view bytes) {
    if (bytes.size() < 41)
        return {};
    return SegmentScanner(bytes).scan();
}

bool isUUID(std::string_view s) {
    // Characters, not bytes: count code points and find the 9th and 14th.
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (isContinuation(c))
            continue;
        if ((count == 8 || count == 13) && c != '-')
            return false;
        if (++count > 36)
            return false;
    }
    return count == 36;
}

std::optional<double> normalizeEpoch(double x) {
    if (!(x > 0) || !std::isfinite(x))
        return std::nullopt;
    if (x > 1e12)
        return x / 1000.0;
    if (x > 1.2e9)
        return x;
    return x + 978'307'200.0; // 2001-01-01 00:00:00 UTC
}

void normalize(const std::vector<RawRecord>& records, bool isUsage,
               std::vector<NotificationRecord>& events, UUIDMap& uuidMap, Timestamp now) {
    struct Pending {
        std::string uuid;
        std::string agent;
        double ts = 0;
    };
    std::optional<Pending> pending;
    const double nowSeconds = unixSeconds(now);
    static const std::string empty;

    for (std::size_t index = 0; index < records.size(); ++index) {
        const RawRecord& record = records[index];
        std::optional<double> time;
        for (const auto& d : record.doubles) {
            const auto t = normalizeEpoch(d.value);
            if (t && *t - nowSeconds < twoDays) {
                time = t;
                break;
            }
        }
        if (!time)
            continue;
        const double t = *time;
        const auto rowID = std::int64_t(index);

        if (isUsage) {
            const std::string* uuid = &empty;
            const std::string* agent = &empty;
            bool haveUUID = false, haveAgent = false;
            for (const auto& s : record.strings) {
                if (isUUID(s.value)) {
                    if (!haveUUID)
                        uuid = &s.value;
                    haveUUID = true;
                } else {
                    if (!haveAgent)
                        agent = &s.value;
                    haveAgent = true;
                }
                if (haveUUID && haveAgent)
                    break;
            }
            const std::uint64_t actionCode = record.varints.empty() ? 0 : record.varints.front().value;
            std::string bundleID;
            const auto mapped = haveUUID ? uuidMap.find(*uuid) : uuidMap.end();
            if (mapped != uuidMap.end())
                bundleID = mapped->second;
            else if (!agent->empty())
                bundleID = *agent;
            else
                bundleID = "unknown.app";
            std::string id = "u|";
            id += *uuid;
            id += '|';
            appendNumber(id, wholeSeconds(t));
            id += '|';
            appendNumber(id, actionCode);
            id += '|';
            appendNumber(id, std::uint64_t(index));
            events.emplace_back(std::move(id), rowID, std::move(bundleID), std::string(), *uuid,
                                *agent, NotificationRecord::Kind::interacted(actionCode),
                                timestampFromUnixSeconds(t), now);
            continue;
        }

        const std::string& s0 = record.strings.size() > 0 ? record.strings[0].value : empty;
        const std::string& s1 = record.strings.size() > 1 ? record.strings[1].value : empty;
        if (isUUID(s0)) {
            if (!s1.empty() && !namesSystemAgent(s1) && s1.find('.') != std::string::npos) {
                uuidMap[s0] = s1;
                events.emplace_back(deliveryID(s0, t), rowID, s1, std::string(), s0, s1,
                                    NotificationRecord::Kind::delivered(),
                                    timestampFromUnixSeconds(t), now);
            } else {
                // A system agent, or no application named yet: wait for the record
                // that names it. A delivery already waiting is dropped.
                pending = Pending{s0, s1, t};
            }
            continue;
        }
        std::string uuid;
        std::string agent = s1;
        if (pending && std::fabs(t - pending->ts) < 2.0) {
            uuid = pending->uuid;
            if (s1.empty() || s1 == pending->agent)
                agent = pending->agent;
            uuidMap[pending->uuid] = s0;
            pending.reset();
        }
        std::string id = deliveryID(uuid.empty() ? std::string_view(s0) : std::string_view(uuid), t);
        events.emplace_back(std::move(id), rowID, s0, std::string(), std::move(uuid),
                            std::move(agent), NotificationRecord::Kind::delivered(),
                            timestampFromUnixSeconds(t), now);
    }
    if (pending)
        events.emplace_back(deliveryID(pending->uuid, pending->ts), -1, "unknown.app", std::string(),
                            pending->uuid, pending->agent, NotificationRecord::Kind::delivered(),
                            timestampFromUnixSeconds(pending->ts), now);
}

} // namespace BiomeReader

} // namespace pelmora
