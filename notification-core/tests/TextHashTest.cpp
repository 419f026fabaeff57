// SPDX-License-Identifier: GPL-3.0-or-later
// The hash of texts from outside: drawn afresh in every process, and a sound hash.

#include "notification-core/TextHash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

using namespace pelmora;

namespace {

// The hash a fresh process gives `text`, as its decimal text.
std::string hashInFreshProcess(const std::string& text) {
    const std::string command = std::string(TEXT_HASH_PROBE) + " '" + text + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "";
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    return pclose(pipe) == 0 && read ? line : "";
}

} // namespace

TEST(TextHash, EachProcessDrawsItsOwnKey) {
    const std::string uuid = "0F8E8C36-6B54-4C5B-9D3A-6F0A8E1B2C3D";
    const std::string first = hashInFreshProcess(uuid), second = hashInFreshProcess(uuid);
    ASSERT_NE(first, "");
    ASSERT_NE(second, "");
    // Two equal hashes under two random keys have a chance of one in 2^64.
    EXPECT_NE(first, second);
    // Within one process the hash is a function of the bytes alone.
    const std::string text = "xx" + uuid;
    EXPECT_EQ(textHash(std::string_view(text).substr(2)), textHash(uuid));
}

TEST(TextHash, EveryByteAndTheLengthCount) {
    // Texts that differ in one byte at any place, or in their length only (trailing zero
    // bytes).
    std::set<std::uint64_t> seen;
    std::size_t texts = 0;
    for (std::size_t length = 0; length <= 40; ++length) {
        const std::string base(length, '\0');
        seen.insert(textHash(base));
        ++texts;
        for (std::size_t at = 0; at < length; ++at)
            for (int b : {1, 0x80, 0xFF}) {
                std::string s = base;
                s[at] = char(b);
                seen.insert(textHash(s));
                ++texts;
            }
    }
    EXPECT_EQ(seen.size(), texts);
}
