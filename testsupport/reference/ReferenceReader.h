// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A literal reading of the segment-scanning rules, one step after another, with no
// precomputation: the yardstick the product's scanner must equal on every input.
// Quadratic-ish on hostile files, so only for tests and the fuzzer.

#include "notification-core/BiomeReader.h"

#include <string_view>
#include <vector>

namespace reference {

std::vector<pelmora::RawRecord> parseSegment(std::string_view bytes);

// fetchAllEvents step by step as the rules read, without the probe (the caller has
// checked access): every file parsed and normalised, then the map filled from all
// events, unknown applications resolved, and a stable sort by time.
pelmora::StreamEvents fetchAllEvents(const pelmora::BiomeReader::Environment& environment);

} // namespace reference
