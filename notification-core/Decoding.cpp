// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/Decoding.h"

#include <system_error>

namespace pelmora::decoding {

namespace {

// Reads required members out of JSON objects and hands failures back as DecodingError values. Each
// typed reader looks the member up first and passes a missing-key error on unchanged, then checks
// the JSON kind, and only then takes the value. The numeric readers share one template, which
// differs only in the target type and the name used for it in messages.
DecodingError mismatch(std::string_view key, std::string_view expected) {
    return {DecodingError::Kind::TypeMismatch, "Expected to decode " + std::string(expected) +
                                                   " for key \"" + std::string(key) +
                                                   "\" but found another value instead."};
}

template <class T>
Decoded<T> checkedNumber(const boost::json::object& object, std::string_view key,
                         std::string_view expected) {
    auto found = member(object, key);
    if (!found)
        return found.error();
    const boost::json::value& v = *found.value();
    if (!v.is_number())
        return mismatch(key, expected);
    std::error_code ec;
    // The error_code overload reports a number that the target type cannot hold through ec instead
    // of throwing. Read as std::uint64_t, -1 or 1.5 sets ec and ends as DataCorrupted, while 2.0
    // gives 2.
    const T n = v.to_number<T>(ec);
    if (ec)
        return DecodingError{DecodingError::Kind::DataCorrupted,
                             "Parsed JSON number for key \"" + std::string(key) +
                                 "\" does not fit in " + std::string(expected) + "."};
    return n;
}

} // namespace

// The pointer leads into `object`, so it must not outlive the object or a change to it. A member
// holding JSON null counts as found here; the typed readers then turn it down as a mismatch.
Decoded<const boost::json::value*> member(const boost::json::object& object, std::string_view key) {
    const auto* found = object.if_contains(key);
    if (!found)
        return DecodingError{DecodingError::Kind::KeyNotFound,
                             "No value associated with key \"" + std::string(key) + "\"."};
    return found;
}

Decoded<const boost::json::object*> asObject(const boost::json::value& value,
                                             std::string_view what) {
    if (!value.is_object())
        return DecodingError{DecodingError::Kind::TypeMismatch,
                             "Expected to decode " + std::string(what) +
                                 " as an object but found another value instead."};
    return &value.get_object();
}

Decoded<std::string> string(const boost::json::object& object, std::string_view key) {
    auto found = member(object, key);
    if (!found)
        return found.error();
    if (!found.value()->is_string())
        return mismatch(key, "String");
    const auto& s = found.value()->get_string();
    // Copying by pointer and size keeps embedded zero characters and frees the result from the
    // lifetime of the JSON value.
    return std::string(s.data(), s.size());
}

Decoded<bool> boolean(const boost::json::object& object, std::string_view key) {
    auto found = member(object, key);
    if (!found)
        return found.error();
    if (!found.value()->is_bool())
        return mismatch(key, "Bool");
    return found.value()->get_bool();
}

Decoded<double> number(const boost::json::object& object, std::string_view key) {
    return checkedNumber<double>(object, key, "Double");
}

Decoded<std::int64_t> int64(const boost::json::object& object, std::string_view key) {
    return checkedNumber<std::int64_t>(object, key, "Int64");
}

Decoded<std::uint64_t> uint64(const boost::json::object& object, std::string_view key) {
    return checkedNumber<std::uint64_t>(object, key, "UInt64");
}

} // namespace pelmora::decoding
