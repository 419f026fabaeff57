// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The outcome of decoding one value from its JSON form: the value, or the reason it
// could not be decoded. Decoding never throws.

#include "platform/Result.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora {

struct DecodingError {
    enum class Kind {
        TypeMismatch,  // a value of the wrong JSON type, or a kind object without one case
        KeyNotFound,   // a required key is missing
        DataCorrupted, // a value of the right type that cannot be read (a bad date)
    };
    Kind kind = Kind::DataCorrupted;
    std::string description;

    bool operator==(const DecodingError&) const = default;
};

template <class T> using Decoded = platform::Result<T, DecodingError>;

namespace decoding {

// The member `key` of `object`, or a KeyNotFound error naming it.
Decoded<const boost::json::value*> member(const boost::json::object& object, std::string_view key);
// `value` as an object, or a TypeMismatch error; `what` names the expected value.
Decoded<const boost::json::object*> asObject(const boost::json::value& value,
                                             std::string_view what);

// Readers of required members. Numbers go through Boost.JSON's checked conversions, so
// 1.5 or -1 for an unsigned member is a TypeMismatch rather than a silent narrowing.
Decoded<std::string> string(const boost::json::object& object, std::string_view key);
Decoded<bool> boolean(const boost::json::object& object, std::string_view key);
Decoded<double> number(const boost::json::object& object, std::string_view key);
Decoded<std::int64_t> int64(const boost::json::object& object, std::string_view key);
Decoded<std::uint64_t> uint64(const boost::json::object& object, std::string_view key);

} // namespace decoding

} // namespace pelmora
