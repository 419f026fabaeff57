// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TextIndex: answers in constant time whether a run of a segment's bytes is text.

#include "notification-core/ByteLanes.h"

#include "platform/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelmora::biome {

// Marks every position where text decoding cannot pass: the lead of an ill-formed or
// cut-off UTF-8 character, a continuation byte that belongs to no character, and the
// first byte of a line-break character (U+000A…U+000D, U+0085, U+2028, U+2029). Because
// UTF-8 synchronises itself, a decoding that starts at any byte that is not a
// continuation byte makes the same decisions as this one pass from the start of the
// file, so a run of bytes is clean text exactly when it starts on such a byte, holds no
// marked position, and its last character ends where the run ends.
class TextIndex {
public:
    // Indexes s[0, n), which must outlive the index.
    TextIndex(const std::uint8_t* s, std::size_t n);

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
        return !isContinuation(s_[last]) && last + platform::utf8::charLength(s_, n_, last) == end;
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

} // namespace pelmora::biome
