#include "notification-core/BiomeReader.h"

#include "notification-core/TimeOrder.h"

#include "platform/Utf8.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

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

bool isContinuation(std::uint8_t b) {
    return (b & 0xC0) == 0x80;
}

using platform::utf8::charLength;

// Whether the well-formed character of `len` bytes at `c` is U+0085, U+2028 or U+2029.
bool isWideLineBreak(const std::uint8_t* c, std::size_t len) {
    return (len == 2 && c[0] == 0xC2 && c[1] == 0x85) ||
           (len == 3 && c[0] == 0xE2 && c[1] == 0x80 && (c[2] == 0xA8 || c[2] == 0xA9));
}

std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// The high bit of each byte lane that holds 0x0A…0x0D. The bit twiddling hack
// "hasbetween(x, 9, 14)": no carry crosses a lane, so each lane is exact.
std::uint64_t lineBreakLanes(std::uint64_t x) {
    constexpr std::uint64_t low7 = ones * 127;
    return (ones * (127 + 14) - (x & low7)) & ~x & ((x & low7) + ones * (127 - 9)) & highBits;
}

// Eight bytes of plain text: ASCII without line breaks.
bool isPlainWord(std::uint64_t word) {
    return ((word & highBits) | lineBreakLanes(word)) == 0;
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
    TextIndex(const std::uint8_t* s, std::size_t n) : s_(s), n_(n), bits_(n / 64 + 1, 0) {
        std::size_t i = 0;
        while (i < n) {
            if (i + 8 <= n && isPlainWord(load64(s + i))) {
                i += 8;
                continue;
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
            if (isWideLineBreak(s + i, len))
                mark(i);
            i += len;
        }
    }

    // Whether s[begin, begin + length) is well-formed UTF-8 without line breaks.
    [[gnu::always_inline]] bool isCleanText(std::size_t begin, std::size_t length) const {
        const std::size_t end = begin + length;
        if (length == 0 || isContinuation(s_[begin]) || hasMarks(begin, end))
            return false;
        if (s_[end - 1] < 0x80) // an ASCII character ends the text
            return true;
        std::size_t last = end - 1;
        while (last > begin && isContinuation(s_[last]) && end - last < 4)
            --last;
        return !isContinuation(s_[last]) && last + charLength(s_, n_, last) == end;
    }

private:
    void mark(std::size_t i) { bits_[i / 64] |= std::uint64_t(1) << (i % 64); }
    // Whether any position in [begin, end) is marked; texts span at most five words.
    [[gnu::always_inline]] bool hasMarks(std::size_t begin, std::size_t end) const {
        const std::size_t first = begin / 64, last = (end - 1) / 64;
        const std::uint64_t head = ~std::uint64_t(0) << (begin % 64);
        const std::uint64_t tail = ~std::uint64_t(0) >> (63 - (end - 1) % 64);
        if (first == last)
            return (bits_[first] & head & tail) != 0;
        if (bits_[first] & head || bits_[last] & tail)
            return true;
        for (std::size_t w = first + 1; w < last; ++w)
            if (bits_[w])
                return true;
        return false;
    }

    const std::uint8_t* s_;
    std::size_t n_;
    std::vector<std::uint64_t> bits_; // one bit per byte of the file
};

enum FieldType : std::uint8_t { End, Text, DroppedText, UsableDouble, OtherDouble, Varint };

struct Field {
    FieldType type = End;
    std::size_t next = 0; // where the following field starts (may equal the file length)
    std::uint64_t varint = 0;
};

// What the chain of fields from one start gives a body, packed into 16 bits: the fields
// it counts (at most 24, bits 0–4), the index of its first kept text (bits 5–9) and of
// its first usable double (bits 10–14), 24 meaning none within the limit, and bit 15 set
// so that 0 can mean "not yet known" in the memo.
namespace chain {
constexpr std::uint16_t known = 0x8000;
constexpr std::uint16_t empty = known | (maxFields << 5) | (maxFields << 10);

inline unsigned count(std::uint16_t c) {
    return c & 31;
}
inline unsigned firstText(std::uint16_t c) {
    return (c >> 5) & 31;
}
inline unsigned firstDouble(std::uint16_t c) {
    return (c >> 10) & 31;
}

// Whether a body with chain `c` is a record, worked out once for all 65,536 values.
struct AcceptedTable {
    std::uint64_t bits[1024] = {};
    constexpr AcceptedTable() {
        for (unsigned c = 0; c < 65536; ++c) {
            const unsigned n = c & 31, text = (c >> 5) & 31, time = (c >> 10) & 31;
            if (n >= 2 && text < n && time < n)
                bits[c / 64] |= std::uint64_t(1) << (c % 64);
        }
    }
};
constexpr AcceptedTable acceptedTable;

inline bool accepted(std::uint16_t c) {
    return (acceptedTable.bits[c / 64] >> (c % 64)) & 1;
}

// The chain of a field of type `type` followed by the chain `rest`.
[[gnu::always_inline]] inline std::uint16_t prepend(FieldType type, std::uint16_t rest) {
    const unsigned n = count(rest) + (count(rest) < maxFields);
    const unsigned text = type == Text ? 0 : firstText(rest) + (firstText(rest) < maxFields);
    const unsigned time =
        type == UsableDouble ? 0 : firstDouble(rest) + (firstDouble(rest) < maxFields);
    return std::uint16_t(known | n | (text << 5) | (time << 10));
}
} // namespace chain

// Tag bytes that begin a field of wire type 0, 1 or 2: the only starts a body can have.
constexpr std::array<bool, 256> fieldStarts = [] {
    std::array<bool, 256> table{};
    for (int b = 8; b < 0x80; ++b)
        table[std::size_t(b)] = (b & 7) <= 2;
    return table;
}();

// The fields of one accepted body, without allocating: at most 24 of each kind.
struct FieldList {
    RawRecord::Text strings[maxFields];
    RawRecord::Double doubles[maxFields];
    RawRecord::Varint varints[maxFields];
    std::size_t stringCount = 0, doubleCount = 0, varintCount = 0;

    void clear() { stringCount = doubleCount = varintCount = 0; }
    static FieldList of(const RawRecord& r) {
        FieldList list;
        list.stringCount = std::min<std::size_t>(r.strings.size(), maxFields);
        list.doubleCount = std::min<std::size_t>(r.doubles.size(), maxFields);
        list.varintCount = std::min<std::size_t>(r.varints.size(), maxFields);
        std::copy_n(r.strings.begin(), list.stringCount, list.strings);
        std::copy_n(r.doubles.begin(), list.doubleCount, list.doubles);
        std::copy_n(r.varints.begin(), list.varintCount, list.varints);
        return list;
    }
    RawRecord toRecord() const {
        RawRecord r;
        r.strings.assign(strings, strings + stringCount);
        r.doubles.assign(doubles, doubles + doubleCount);
        r.varints.assign(varints, varints + varintCount);
        return r;
    }
};

class SegmentScanner {
public:
    explicit SegmentScanner(std::string_view bytes)
        : s_(reinterpret_cast<const std::uint8_t*>(bytes.data())), n_(bytes.size()), memo_(n_, 0) {}

    // Calls sink(const FieldList&) for every record, in the order found.
    template <class Sink> void scan(Sink& sink) {
        const std::size_t end = n_ - 4;
        std::size_t position = 32;
        while (position < end) {
            // Where every chain is known, only the marked positions need a look.
            if (position >= stopsFrom_) {
                position = nextStop(position);
                if (position >= end)
                    return;
                if (const auto next = tryAt(position, end, sink))
                    position = *next;
                else
                    ++position;
                continue;
            }
            // Positions on a nonzero byte where neither candidate body begins with a
            // field fail at once: find the others eight positions at a time.
            if (position + 16 <= n_) {
                const std::uint64_t lanes = zeroLanes(load64(s_ + position)) |
                                            fieldStartLanes(load64(s_ + position)) |
                                            fieldStartLanes(load64(s_ + position + 8));
                std::uint64_t pending = lanes;
                bool moved = false;
                while (pending) {
                    const std::size_t p = position + std::size_t(std::countr_zero(pending) / 8);
                    pending &= pending - 1;
                    if (p >= end)
                        return;
                    if (const auto next = tryAt(p, end, sink)) {
                        position = *next;
                        moved = true;
                        break;
                    }
                }
                if (!moved)
                    position += 8;
                continue;
            }
            if (const auto next = tryAt(position, end, sink))
                position = *next;
            else
                ++position;
        }
    }

private:
    // One step of the scan at `position` (< end). Returns where the scan goes on when it
    // skipped zeros or took a record, or none when it moves on to the next byte.
    template <class Sink>
    std::optional<std::size_t> tryAt(std::size_t position, std::size_t end, Sink& sink) {
        const std::size_t skippedFrom = position;
        if (s_[position] == 0) {
            const std::size_t next = skipZeros(position);
            if (next >= n_ || next >= end)
                return n_; // nothing more to scan
            position = next;
        }
        // The body behind an 8-byte prefix first, then a body right here.
        std::size_t start = position + 8;
        if (!accepts(start)) {
            start = position;
            if (!accepts(start)) {
                if (position != skippedFrom)
                    return position + 1; // zeros were skipped: go on after them
                return std::nullopt;
            }
        }
        decodeBody(start);
        sink(fields_);
        return fieldsEnd(start);
    }

    // The high bit of each byte lane that holds 0x00.
    static std::uint64_t zeroLanes(std::uint64_t x) {
        constexpr std::uint64_t low7 = ones * 0x7F;
        return ~(((x & low7) + low7) | x) & highBits;
    }
    // The high bit of each byte lane that holds a tag of wire type 0, 1 or 2 (a byte of
    // 0x08…0x7F whose low three bits are 0, 1 or 2): what fieldStarts says, lane-wise.
    static std::uint64_t fieldStartLanes(std::uint64_t x) {
        const std::uint64_t number = ((x & (ones * 0x78)) + ones * 0x78) & highBits; // field > 0
        const std::uint64_t bit2 = (x << 5) & highBits;
        const std::uint64_t bits10 = (x << 6) & (x << 7) & highBits;
        return ~x & number & ~bit2 & ~bits10 & highBits;
    }

    std::size_t skipZeros(std::size_t i) const {
        while (i + 8 <= n_) {
            const std::uint64_t word = load64(s_ + i);
            if (word != 0)
                return i + std::size_t(std::countr_zero(word) / 8);
            i += 8;
        }
        while (i < n_ && s_[i] == 0)
            ++i;
        return i;
    }

    // Whether s[begin, begin + length) is clean text. Short texts, and texts that fail
    // early (as random bytes do), are checked directly; a long text that keeps passing
    // is answered by the index, built on first need, so that no byte is checked over and
    // over from the many starts of a hostile file.
    [[gnu::always_inline]] bool isCleanText(std::size_t begin, std::size_t length) {
        if (text_ && length > 16)
            return text_->isCleanText(begin, length);
        return checkText(begin, length);
    }

    [[gnu::noinline]] bool checkText(std::size_t begin, std::size_t length) {
        constexpr std::size_t directLimit = 48;
        const std::uint8_t* t = s_ + begin;
        if (isContinuation(t[0]))
            return false;
        // Plain ASCII, the common case, word by word (the last word may overlap).
        if (length >= 8 && length <= directLimit) {
            std::size_t w = 0;
            while (w + 8 <= length && isPlainWord(load64(t + w)))
                w += 8;
            if (w + 8 > length && isPlainWord(load64(t + length - 8)))
                return true;
        }
        std::size_t i = 0;
        const std::size_t limit = std::min(length, directLimit);
        while (i < limit) {
            if (i + 8 <= length) {
                const std::uint64_t word = load64(t + i);
                const std::uint64_t attention = (word & highBits) | lineBreakLanes(word);
                if (attention == 0) {
                    i += 8;
                    continue;
                }
                i += std::size_t(std::countr_zero(attention) / 8);
            }
            const std::uint8_t c = t[i];
            if (c < 0x80) {
                if (c >= 0x0A && c <= 0x0D)
                    return false;
                ++i;
                continue;
            }
            const std::size_t len = charLength(t, length, i);
            if (len == 0 || isWideLineBreak(t + i, len))
                return false;
            i += len;
        }
        if (i >= length)
            return true;
        if (!text_)
            text_.emplace(s_, n_);
        return text_->isCleanText(begin, length);
    }

    enum class KnownText { check, fromMemo };

    [[gnu::always_inline]] Field decodeField(std::size_t p, KnownText text = KnownText::check) {
        Field f;
        const std::uint8_t tag = s_[p];
        if (!fieldStarts[tag])
            return f;
        switch (tag & 7) {
        case 1: {
            if (n_ - p < 9)
                return f;
            double x;
            std::memcpy(&x, s_ + p + 1, 8); // little-endian host
            f.type = x > 0 && std::isfinite(x) ? UsableDouble : OtherDouble;
            f.next = p + 9;
            return f;
        }
        case 2: {
            if (p + 1 >= n_)
                return f;
            const std::size_t length = s_[p + 1];
            if (length == 0 || p + 2 + length > n_)
                return f;
            const bool clean = text == KnownText::fromMemo ? chain::firstText(memo_[p]) == 0
                                                           : isCleanText(p + 2, length);
            f.type = clean ? Text : DroppedText;
            f.next = p + 2 + length;
            return f;
        }
        default: { // 0: a varint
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
            f.type = Varint;
            f.varint = value;
            return f;
        }
        }
    }

    // The chain from `start`, memoised. A chain is walked forward until it reaches a
    // known position or its end, then filled in backwards. A walk that goes on for long
    // (a file of one repeated byte chains every position to the end) is left for one
    // backward pass over the rest of the file instead, which fills every position in
    // address order rather than in long strides through memory.
    std::uint16_t chainAt(std::size_t start) {
        const std::uint16_t known = memo_[start];
        return known ? known : walk(start);
    }

    std::uint16_t walk(std::size_t start) {
        constexpr std::size_t longWalk = 1024;
        // Most walks over random bytes end within two fields: settle those without the
        // stack.
        const Field first = decodeField(start);
        if (first.type == End)
            return memo_[start] = chain::empty;
        if (first.next >= n_)
            return memo_[start] = chain::prepend(first.type, chain::empty);
        if (const std::uint16_t known = memo_[first.next])
            return memo_[start] = chain::prepend(first.type, known);
        const Field second = decodeField(first.next);
        std::uint16_t afterFirst = 0;
        if (second.type == End)
            afterFirst = chain::empty;
        else if (second.next >= n_)
            afterFirst = chain::prepend(second.type, chain::empty);
        else if (const std::uint16_t known = memo_[second.next])
            afterFirst = chain::prepend(second.type, known);
        if (afterFirst) {
            memo_[first.next] = afterFirst;
            return memo_[start] = chain::prepend(first.type, afterFirst);
        }

        pending_.clear();
        pending_.push_back(std::uint64_t(start) << 3 | first.type);
        pending_.push_back(std::uint64_t(first.next) << 3 | second.type);
        std::uint16_t rest = chain::empty;
        std::size_t p = second.next;
        for (;;) {
            const Field f = decodeField(p);
            if (f.type == End) {
                memo_[p] = chain::empty;
                break;
            }
            pending_.push_back(std::uint64_t(p) << 3 | f.type);
            if (f.next >= n_)
                break;
            if (pending_.size() >= longWalk) {
                fillBackwards(start);
                return memo_[start];
            }
            p = f.next;
            if (const std::uint16_t known = memo_[p]) {
                rest = known;
                break;
            }
        }
        for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
            rest = chain::prepend(FieldType(*it & 7), rest);
            memo_[*it >> 3] = rest;
        }
        return memo_[start];
    }

    // Fills the chain of every position from `from` to the end of the file, last first:
    // each position's chain follows from that of its next field, known by then.
    //
    // With every chain from `from` on known, it also marks the positions where the scan
    // has something to do (a zero byte, or a record at either candidate start), so that
    // the scan can pass over all others in one bit search.
    void fillBackwards(std::size_t from) {
        stops_.assign(n_ / 64 + 1, 0);
        for (std::size_t q = n_; q-- > from;) {
            if (!memo_[q]) {
                const Field f = decodeField(q);
                if (f.type == End)
                    memo_[q] = chain::empty;
                else
                    memo_[q] = chain::prepend(f.type, f.next >= n_ ? chain::empty : memo_[f.next]);
            }
            if (s_[q] == 0 || chain::accepted(memo_[q]) ||
                (q + 8 < n_ && chain::accepted(memo_[q + 8])))
                stops_[q / 64] |= std::uint64_t(1) << (q % 64);
        }
        stopsFrom_ = from;
    }

    // The first position at or after `p` that the stop marks hold, or the file length.
    std::size_t nextStop(std::size_t p) const {
        std::size_t w = p / 64;
        std::uint64_t word = stops_[w] & (~std::uint64_t(0) << (p % 64));
        while (word == 0) {
            if (++w >= stops_.size())
                return n_;
            word = stops_[w];
        }
        return w * 64 + std::size_t(std::countr_zero(word));
    }

    bool accepts(std::size_t start) {
        return start < n_ && fieldStarts[s_[start]] && chain::accepted(chainAt(start));
    }

    // Decodes the accepted body at `start` into fields_.
    void decodeBody(std::size_t start) {
        const unsigned count = chain::count(chainAt(start));
        fields_.clear();
        std::size_t p = start;
        for (unsigned k = 0; k < count; ++k) {
            // Every field of an accepted body lies on a chain already worked out, so the
            // memo tells whether a text is kept without checking its bytes again.
            const Field f = decodeField(p, KnownText::fromMemo);
            const int number = s_[p] >> 3;
            switch (f.type) {
            case Text:
                fields_.strings[fields_.stringCount++] = {
                    number,
                    std::string_view(reinterpret_cast<const char*>(s_ + p + 2), f.next - p - 2)};
                break;
            case UsableDouble:
            case OtherDouble: {
                double x;
                std::memcpy(&x, s_ + p + 1, 8);
                fields_.doubles[fields_.doubleCount++] = {number, x};
                break;
            }
            case Varint:
                fields_.varints[fields_.varintCount++] = {number, f.varint};
                break;
            case DroppedText:
            case End:
                break;
            }
            p = f.next;
        }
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
            case 1:
                p += 9;
                break;
            case 0: {
                std::size_t i = p + 1;
                while (i < n_ && (s_[i] & 0x80))
                    ++i;
                if (i >= n_)
                    return n_;
                p = i + 1;
                break;
            }
            default:
                return p + 1;
            }
        }
    }

    const std::uint8_t* s_;
    std::size_t n_;
    std::vector<std::uint16_t> memo_;    // the chain of each start, 0 while unknown
    std::vector<std::uint64_t> pending_; // the positions of a walk and their field types
    std::vector<std::uint64_t> stops_;   // where the scan has something to do (see fillBackwards)
    std::size_t stopsFrom_ = ~std::size_t(0); // chains known from here on (see fillBackwards)
    FieldList fields_;                        // the record being handed out
    std::optional<TextIndex> text_;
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
std::int64_t wholeSeconds(double t) {
    return std::int64_t(std::trunc(t));
}

std::string deliveryID(std::string_view key, double t) {
    std::string id;
    id.reserve(3 + key.size() + 12);
    id += "d|";
    id += key;
    id += '|';
    appendNumber(id, wholeSeconds(t));
    return id;
}

bool isPermissionError(int error) {
    return error == EPERM || error == EACCES;
}

// The UUID map while the streams are read: an open-addressing table over entries in the
// order their keys first came, whose texts are copied into a few large blocks. Finding a
// UUID that is not there (most interactions) costs a probe of a flat table instead of a
// walk through scattered nodes, and every entry becomes a map node once, at the end.
// The copies let each file's bytes go as soon as the file is read.
class WorkingMap {
public:
    std::string_view* find(std::string_view key) {
        const std::uint64_t h = textHash(key);
        const auto check = std::uint32_t(h >> 32);
        for (std::size_t i = h & (table_.size() - 1);; i = (i + 1) & (table_.size() - 1)) {
            const Slot& slot = table_[i];
            if (slot.index == emptySlot)
                return nullptr;
            if (slot.check == check && entries_[slot.index].first == key)
                return &entries_[slot.index].second;
        }
    }

    // Sets map[key] = value.
    void set(std::string_view key, std::string_view value) {
        const std::uint64_t h = textHash(key);
        if (2 * (entries_.size() + 1) > table_.size())
            grow();
        const auto check = std::uint32_t(h >> 32);
        std::size_t i = h & (table_.size() - 1);
        while (table_[i].index != emptySlot) {
            if (table_[i].check == check && entries_[table_[i].index].first == key) {
                std::string_view& known = entries_[table_[i].index].second;
                if (known != value)
                    known = keep(value);
                return;
            }
            i = (i + 1) & (table_.size() - 1);
        }
        table_[i] = {std::uint32_t(entries_.size()), check};
        const std::string_view keptKey = keep(key);
        entries_.emplace_back(keptKey, keep(value));
    }

    // Adds every entry to `map` (which may hold entries already).
    void addTo(UUIDMap& map) const {
        map.reserve(map.size() + entries_.size());
        for (const auto& [key, value] : entries_)
            assign(map, key, value);
    }

private:
    struct Slot {
        std::uint32_t index;
        std::uint32_t check;
    };
    static constexpr std::uint32_t emptySlot = ~std::uint32_t(0);

    void grow() {
        std::vector<Slot> table(table_.size() * 2, Slot{emptySlot, 0});
        for (std::uint32_t k = 0; k < entries_.size(); ++k) {
            const std::uint64_t h = textHash(entries_[k].first);
            std::size_t i = h & (table.size() - 1);
            while (table[i].index != emptySlot)
                i = (i + 1) & (table.size() - 1);
            table[i] = {k, std::uint32_t(h >> 32)};
        }
        table_.swap(table);
    }

    // A copy of `text` that stays where it is as long as the map lives.
    std::string_view keep(std::string_view text) {
        if (text.empty())
            return {};
        if (text.size() > room_) {
            room_ = std::max(blockSize, text.size());
            blocks_.push_back(std::make_unique<char[]>(room_));
            next_ = blocks_.back().get();
        }
        char* copy = next_;
        std::memcpy(copy, text.data(), text.size());
        next_ += text.size();
        room_ -= text.size();
        return {copy, text.size()};
    }

    static constexpr std::size_t blockSize = 64 * 1024;
    std::vector<Slot> table_ = std::vector<Slot>(1024, Slot{emptySlot, 0});
    std::vector<std::pair<std::string_view, std::string_view>> entries_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr; // where the next copy goes, in the last block
    std::size_t room_ = 0; // bytes left after next_
};

} // namespace

void assign(UUIDMap& map, std::string_view key, std::string_view value) {
    // Most keys are new: one insertion attempt rather than a search and an insertion.
    const auto [entry, inserted] = map.emplace(std::string(key), std::string(value));
    if (!inserted && entry->second != value)
        entry->second = value;
}

std::string StreamReadError::localizedDescription() const {
    return code == noReadPermission ? "没有读取通知事件流的权限。" : "找不到通知事件流。";
}

namespace BiomeReader {

std::string streamsRoot(const std::string& home) {
    return home + "/Library/Biome/streams/restricted";
}

const std::array<std::string_view, 2>& streamNames() {
    static const std::array<std::string_view, 2> names = {"Notification.Delivery",
                                                          "Notification.Usage"};
    return names;
}

namespace {

std::string streamFolder(const Environment& environment, std::string_view stream) {
    return streamsRoot(environment.home) + "/" + std::string(stream) + "/local";
}

bool isStreamFile(std::string_view name) {
    return name != "tombstone" && !name.starts_with('.');
}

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
    if (environment.files.listFolder(streamsRoot(environment.home)).error == 0)
        return DBAccessStatus::notFound;
    if (environment.files.exists(environment.home + "/Library/Biome"))
        return DBAccessStatus::denied;
    return environment.files.listFolder(environment.home + "/Library").error == 0
               ? DBAccessStatus::denied
               : DBAccessStatus::notFound;
}

template <class Sink> void scanSegment(std::string_view bytes, Sink& sink) {
    if (bytes.size() < 41)
        return;
    SegmentScanner(bytes).scan(sink);
}

std::vector<RawRecord> parseSegment(std::string_view bytes) {
    std::vector<RawRecord> records;
    auto collect = [&](const FieldList& fields) { records.push_back(fields.toRecord()); };
    scanSegment(bytes, collect);
    return records;
}

bool isUUID(std::string_view s) {
    if (s.size() < 36 || s.size() > 36 * 4)
        return false;
    if (s.size() == 36) {
        // 36 bytes are 36 characters only when all of them are ASCII.
        const auto* b = reinterpret_cast<const std::uint8_t*>(s.data());
        const std::uint64_t high =
            (load64(b) | load64(b + 8) | load64(b + 16) | load64(b + 24) | load64(b + 28)) &
            highBits;
        return high == 0 && s[8] == '-' && s[13] == '-';
    }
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

namespace {

// The result's own map as the normaliser sees it (the fetch gives it a WorkingMap&).
struct DirectMap {
    UUIDMap& map;
    const std::string* find(std::string_view key) const {
        const auto found = map.find(key);
        return found == map.end() ? nullptr : &found->second;
    }
    void set(std::string_view key, std::string_view value) const { assign(map, key, value); }
};

// Turns the raw records of one file, one after another, into events (see normalize).
template <class Map> class Normalizer {
public:
    Normalizer(bool isUsage, std::vector<NotificationRecord>& events, Map uuidMap, Timestamp now)
        : isUsage_(isUsage), events_(events), uuidMap_(uuidMap), now_(now),
          nowSeconds_(unixSeconds(now)) {}

    // Filling the map from all events afterwards (each event with a UUID and a known
    // application, in list order) mostly repeats what reading them did: every delivery
    // that names an application for a UUID put that very entry into the map when it was
    // read, and deliveries are all read before interactions. What it adds are the
    // interactions whose UUID was not in the map when they were read and whose
    // application is known: these are collected here. The one thing it can undo is an
    // entry whose value is literally "unknown.app" (which the filling skips, so an earlier
    // event's entry wins): when one was made, `unknownValue` is set and the caller fills
    // the map from all events.
    void collectUnmapped(std::vector<std::size_t>* unmapped, bool* unknownValue) {
        unmapped_ = unmapped;
        unknownValue_ = unknownValue;
    }

    void add(const FieldList& record) {
        const std::size_t index = index_++;
        std::optional<double> time;
        for (std::size_t k = 0; k < record.doubleCount; ++k) {
            const auto t = normalizeEpoch(record.doubles[k].value);
            if (t && *t - nowSeconds_ < twoDays) {
                time = t;
                break;
            }
        }
        if (!time)
            return;
        if (isUsage_)
            addUsage(record, index, *time);
        else
            addDelivery(record, index, *time);
    }

    // After the last record of the file: a delivery still waiting is given up as unknown.
    void finish() {
        if (pending_)
            events_.emplace_back(deliveryID(pending_->uuid, pending_->ts), -1, "unknown.app",
                                 std::string(), std::string(pending_->uuid),
                                 std::string(pending_->agent),
                                 NotificationRecord::Kind::delivered(),
                                 timestampFromUnixSeconds(pending_->ts), now_);
        pending_.reset();
    }

private:
    void addUsage(const FieldList& record, std::size_t index, double t) {
        std::string_view uuid, agent;
        bool haveUUID = false, haveAgent = false;
        for (std::size_t k = 0; k < record.stringCount && !(haveUUID && haveAgent); ++k) {
            const std::string_view s = record.strings[k].value;
            if (isUUID(s)) {
                if (!haveUUID)
                    uuid = s;
                haveUUID = true;
            } else {
                if (!haveAgent)
                    agent = s;
                haveAgent = true;
            }
        }
        const std::uint64_t actionCode = record.varintCount ? record.varints[0].value : 0;
        std::string bundleID;
        const auto* mapped = haveUUID ? uuidMap_.find(uuid) : nullptr;
        if (mapped)
            bundleID = *mapped;
        else if (!agent.empty())
            bundleID = agent;
        else
            bundleID = "unknown.app";
        if (unmapped_ && haveUUID && !mapped && bundleID != "unknown.app")
            unmapped_->push_back(events_.size());
        std::string id;
        id.reserve(3 * 20 + uuid.size() + 6);
        id += "u|";
        id += uuid;
        id += '|';
        appendNumber(id, wholeSeconds(t));
        id += '|';
        appendNumber(id, actionCode);
        id += '|';
        appendNumber(id, std::uint64_t(index));
        events_.emplace_back(std::move(id), std::int64_t(index), std::move(bundleID), std::string(),
                             std::string(uuid), std::string(agent),
                             NotificationRecord::Kind::interacted(actionCode),
                             timestampFromUnixSeconds(t), now_);
    }

    void addDelivery(const FieldList& record, std::size_t index, double t) {
        const std::string_view s0 =
            record.stringCount > 0 ? record.strings[0].value : std::string_view();
        const std::string_view s1 =
            record.stringCount > 1 ? record.strings[1].value : std::string_view();
        if (isUUID(s0)) {
            if (!s1.empty() && !namesSystemAgent(s1) && s1.find('.') != std::string_view::npos) {
                remember(s0, s1);
                events_.emplace_back(deliveryID(s0, t), std::int64_t(index), std::string(s1),
                                     std::string(), std::string(s0), std::string(s1),
                                     NotificationRecord::Kind::delivered(),
                                     timestampFromUnixSeconds(t), now_);
            } else {
                // A system agent, or no application named yet: wait for the record that
                // names it. A delivery already waiting is dropped.
                pending_ = Pending{s0, s1, t};
            }
            return;
        }
        std::string_view uuid;
        std::string_view agent = s1;
        if (pending_ && std::fabs(t - pending_->ts) < 2.0) {
            uuid = pending_->uuid;
            if (s1.empty() || s1 == pending_->agent)
                agent = pending_->agent;
            remember(pending_->uuid, s0);
            pending_.reset();
        }
        events_.emplace_back(deliveryID(uuid.empty() ? s0 : uuid, t), std::int64_t(index),
                             std::string(s0), std::string(), std::string(uuid), std::string(agent),
                             NotificationRecord::Kind::delivered(), timestampFromUnixSeconds(t),
                             now_);
    }

    void remember(std::string_view uuid, std::string_view bundleID) {
        uuidMap_.set(uuid, bundleID);
        if (unknownValue_ && bundleID == "unknown.app")
            *unknownValue_ = true;
    }

    struct Pending { // views into the file's bytes, which outlive the file's reading
        std::string_view uuid;
        std::string_view agent;
        double ts = 0;
    };

    bool isUsage_;
    std::vector<NotificationRecord>& events_;
    Map uuidMap_;
    Timestamp now_;
    double nowSeconds_;
    std::size_t index_ = 0;
    std::optional<Pending> pending_;
    std::vector<std::size_t>* unmapped_ = nullptr;
    bool* unknownValue_ = nullptr;
};

} // namespace

void normalize(const std::vector<RawRecord>& records, bool isUsage,
               std::vector<NotificationRecord>& events, UUIDMap& uuidMap, Timestamp now) {
    Normalizer<DirectMap> normalizer(isUsage, events, DirectMap{uuidMap}, now);
    for (const auto& record : records)
        normalizer.add(FieldList::of(record));
    normalizer.finish();
}

FetchResult fetchAllEvents(const Environment& environment) {
    switch (probeAccess(environment)) {
    case DBAccessStatus::notFound:
        return StreamReadError{StreamReadError::noSuchFile};
    case DBAccessStatus::denied:
        return StreamReadError{StreamReadError::noReadPermission};
    default:
        break;
    }
    StreamEvents result;
    WorkingMap uuidMap;
    std::vector<std::size_t> unmapped;
    bool unknownValue = false;
    const Timestamp now = environment.clock.now();
    // One file at a time, each read, scanned and let go before the next: what a read holds
    // at once follows the largest file, not the folder. Nothing kept refers to a file's
    // bytes (the map copies what it keeps, a waiting delivery ends with its file).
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
            const auto file = environment.files.readFile(folder + "/" + name, maxStreamFileBytes);
            if (file.error != 0)
                continue;
            // Records go straight from the scanner into events, without being kept.
            Normalizer<WorkingMap&> normalizer(isUsage, result.events, uuidMap, now);
            normalizer.collectUnmapped(&unmapped, &unknownValue);
            auto sink = [&](const FieldList& record) { normalizer.add(record); };
            scanSegment(file.bytes, sink);
            normalizer.finish();
        }
    }
    // The map from the events: every event with a UUID and a known application, later
    // ones overwriting earlier ones (see Normalizer::collectUnmapped for when the
    // collected events suffice).
    if (unknownValue) {
        for (const auto& e : result.events)
            if (!e.notificationUUID.empty() && e.bundleID != "unknown.app")
                uuidMap.set(e.notificationUUID, e.bundleID);
    } else {
        for (const std::size_t k : unmapped) {
            const auto& e = result.events[k];
            uuidMap.set(e.notificationUUID, e.bundleID);
        }
    }
    for (auto& e : result.events) {
        if (e.bundleID != "unknown.app")
            continue;
        if (const std::string_view* found = uuidMap.find(e.notificationUUID))
            e.bundleID = *found;
    }
    uuidMap.addTo(result.uuidToBundleID);
    // A stable sort by time: deliveries and interactions each come mostly in order.
    std::vector<timeorder::Key> order(result.events.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = {result.events[i].deliveredAt.time_since_epoch().count(), i};
    timeorder::stableSort(order, false);
    bool moved = false;
    for (std::uint32_t i = 0; i < order.size() && !moved; ++i)
        moved = order[i].second != i;
    if (moved) {
        std::vector<NotificationRecord> sorted;
        sorted.reserve(order.size());
        for (const auto& [time, index] : order)
            sorted.push_back(std::move(result.events[index]));
        result.events = std::move(sorted);
    }
    return result;
}

} // namespace BiomeReader

} // namespace pelmora
