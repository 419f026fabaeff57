// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fast JSON text of notification records, for the archive and the dump, which write tens
// of thousands of records at a time. The text is exactly what platform::json::write
// gives for toJson(record) (sorted keys, the same escapes and indentation), without
// building a JSON tree first.

#include "notification-core/NotificationRecord.h"
#include "platform/JsonWriter.h"

#include <string>
#include <string_view>

namespace pelmora::recordjson {

// A JSON string. Bytes that are not valid UTF-8 become U+FFFD, so the text stays
// readable JSON whatever a name held.
void appendString(std::string& out, std::string_view s);

// The record as an object; `depth` is the nesting depth of the object itself (0 at the
// top level), which sets the indentation of its members in the Indented style.
void appendRecord(std::string& out, const NotificationRecord& record, DatePrecision precision,
                  platform::json::Style style, int depth);

} // namespace pelmora::recordjson
