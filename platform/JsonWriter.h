// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// JSON text for the files and outputs of the suite, over Boost.JSON values.
//
// Boost.JSON 1.81 keeps objects in insertion order and has no pretty printer, and its
// serializer writes 1.5 as "1.5E0"; this writer sorts keys at every level (by their
// UTF-8 bytes), writes doubles in their shortest round-trip form ("1.5", "1e+21"),
// and indents with two spaces when asked. Non-finite doubles have no JSON form and
// are written as null. Strings must already be valid UTF-8: the writer escapes them
// as JSON requires but does not validate them (repair them with utf8::appendRepaired).

#include "platform/Utf8.h"

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace platform::json {

enum class Style { Compact, Indented };

std::string write(const boost::json::value& value, Style style = Style::Compact);

// Appends `utf8` to `out` escaped as the inside of a JSON string (without the quotes),
// for writers that build their text straight into one buffer.
void appendEscaped(std::string& out, std::string_view utf8);

} // namespace platform::json
