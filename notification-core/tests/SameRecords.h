// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Equality of raw records that also holds for NaN doubles (compared by their bits).

#include "notification-core/BiomeReader.h"

#include <cstring>
#include <vector>

namespace testworld {

inline bool sameRecords(const std::vector<pelmora::RawRecord>& a,
                        const std::vector<pelmora::RawRecord>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].strings != b[i].strings || a[i].varints != b[i].varints ||
            a[i].doubles.size() != b[i].doubles.size())
            return false;
        for (std::size_t k = 0; k < a[i].doubles.size(); ++k)
            if (a[i].doubles[k].field != b[i].doubles[k].field ||
                std::memcmp(&a[i].doubles[k].value, &b[i].doubles[k].value, sizeof(double)) != 0)
                return false;
    }
    return true;
}

} // namespace testworld
