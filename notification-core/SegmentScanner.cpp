// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/SegmentScanner.h"

#include "notification-core/ByteLanes.h"
#include "notification-core/TextIndex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace pelmora::biome {

namespace {

using platform::utf8::charLength;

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

} // namespace

void scanSegment(std::string_view bytes, RecordCallback sink) {
    if (bytes.size() < 41)
        return;
    SegmentScanner(bytes).scan(sink);
}

} // namespace pelmora::biome
