// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// JSON text into Boost.JSON values, with every number exact.
//
// Boost.JSON 1.81 converts a decimal number to a double by a fast method that can be one
// unit in the last place off, so a time written in its shortest round-trip form may come
// back as a neighbouring double, and each read and write moves it further. This reader
// converts a number's own text with std::from_chars (correctly rounded), and refuses a
// number that no finite double holds (1e400) instead of turning it into infinity, which
// no JSON text can carry back. Integers keep their kinds (int64, uint64) as Boost.JSON
// gives them.

#include <boost/json/error.hpp>
#include <boost/json/value.hpp>

#include <string_view>

namespace platform::json {

// The parsed document; on failure an empty value and `ec` set: a syntax error as
// Boost.JSON names it, or exponent_overflow for a number outside the finite doubles.
boost::json::value parseExact(std::string_view text, boost::json::error_code& ec);

} // namespace platform::json
