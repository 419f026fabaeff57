// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/TextIndex.h"

namespace pelmora::biome {

// Fills the bitmap that isCleanText consults, in one forward pass that skips plain eight-byte
// words and marks undecodable bytes and line breaks.
TextIndex::TextIndex(const std::uint8_t* s, std::size_t n) : s_(s), n_(n), bits_(n / 64 + 1, 0) {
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
        const std::size_t len = isContinuation(c) ? 0 : platform::utf8::charLength(s, n, i);
        // Advancing a single byte lets the next one be judged afresh: E2 80 41 marks E2, then 80,
        // and leaves 41 unmarked.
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

} // namespace pelmora::biome
