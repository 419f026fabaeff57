// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The state of access to the system's notification event streams.

#include "notification-core/Decoding.h"

#include <boost/json/value.hpp>

#include <optional>
#include <string_view>

namespace pelmora {

enum class DBAccessStatus { granted, denied, notFound, schemaChanged };

// "granted", "denied", "notFound", "schemaChanged".
std::string_view rawValue(DBAccessStatus status);
// The exact raw value (case matters), or none.
std::optional<DBAccessStatus> dbAccessStatusFromRawValue(std::string_view raw);
// The status line the views show.
std::string_view headline(DBAccessStatus status);

// The raw value as a JSON string.
boost::json::value toJson(DBAccessStatus status);
Decoded<DBAccessStatus> decodeAccessStatus(const boost::json::value& value);

} // namespace pelmora
