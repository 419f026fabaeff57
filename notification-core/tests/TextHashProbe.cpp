// SPDX-License-Identifier: GPL-3.0-or-later
// Prints textHash(argv[1]) in decimal.

#include "notification-core/TextHash.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    std::printf("%llu\n", static_cast<unsigned long long>(pelmora::textHash(argv[1])));
    return 0;
}
