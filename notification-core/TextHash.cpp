// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/TextHash.h"

#include <array>
#include <cstring>
#include <random>

namespace pelmora {

namespace {

std::array<std::uint64_t, 2> drawKey() {
    // libstdc++'s random_device reads the kernel's generator (getrandom or /dev/urandom).
    std::random_device device;
    std::array<std::uint64_t, 2> key{};
    for (auto& word : key)
        word = (std::uint64_t(device()) << 32) | device();
    return key;
}

constexpr std::uint64_t rotl(std::uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    // One compression round per word, three finalisation rounds: SipHash-1-3.
    void absorb(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

} // namespace

std::uint64_t textHash(std::string_view s) {
    // Drawn on first use, so that a table filled while other files' statics are made
    // never sees a zero key.
    static const std::array<std::uint64_t, 2> key = drawKey();
    State st{key[0] ^ 0x736f6d6570736575ULL, key[1] ^ 0x646f72616e646f6dULL,
             key[0] ^ 0x6c7967656e657261ULL, key[1] ^ 0x7465646279746573ULL};
    const std::size_t whole = s.size() & ~std::size_t(7);
    for (std::size_t i = 0; i < whole; i += 8) {
        std::uint64_t m;
        std::memcpy(&m, s.data() + i, 8); // little-endian, as the algorithm reads words
        st.absorb(m);
    }
    std::uint64_t last = std::uint64_t(s.size() & 0xFF) << 56;
    for (std::size_t i = whole; i < s.size(); ++i)
        last |= std::uint64_t(static_cast<unsigned char>(s[i])) << (8 * (i - whole));
    st.absorb(last);
    st.v2 ^= 0xFF;
    st.round();
    st.round();
    st.round();
    return st.v0 ^ st.v1 ^ st.v2 ^ st.v3;
}

} // namespace pelmora
