#pragma once
// A literal reading of the segment-scanning rules, one step after another, with no
// precomputation: the yardstick the product's scanner must equal on every input.
// Quadratic-ish on hostile files, so only for tests and the fuzzer.

#include "notification-core/BiomeReader.h"

#include <string_view>
#include <vector>

namespace reference {

std::vector<pelmora::RawRecord> parseSegment(std::string_view bytes);

} // namespace reference
