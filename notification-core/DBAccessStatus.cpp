// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/DBAccessStatus.h"

#include <array>

namespace pelmora {

namespace {

// Ties each access status to its raw name and its status line through one constant table. Going
// from status to text indexes the table, going from text to status searches it, and the JSON
// functions are built on these two directions. A raw name written by toJson therefore decodes to
// the same status.
struct Entry {
    DBAccessStatus status;
    std::string_view raw;
    std::string_view headline;
};

// Rows must keep the order of the enum's declaration, because entryFor uses the status as an
// index: notFound has the value 2 and picks the third row. A new status needs its row at the
// matching place.
constexpr std::array<Entry, 4> entries{{
    {DBAccessStatus::granted, "granted", "已连接系统通知事件流"},
    {DBAccessStatus::denied, "denied", "无法读取通知事件流"},
    {DBAccessStatus::notFound, "notFound", "尚未找到通知事件数据"},
    {DBAccessStatus::schemaChanged, "schemaChanged", "通知数据结构变更，解析失败"},
}};

const Entry& entryFor(DBAccessStatus status) {
    return entries[std::size_t(status)];
}

} // namespace

std::string_view rawValue(DBAccessStatus status) {
    return entryFor(status).raw;
}

std::string_view headline(DBAccessStatus status) {
    return entryFor(status).headline;
}

std::optional<DBAccessStatus> dbAccessStatusFromRawValue(std::string_view raw) {
    for (const auto& e : entries)
        if (e.raw == raw)
            return e.status;
    return std::nullopt;
}

boost::json::value toJson(DBAccessStatus status) {
    return boost::json::string(rawValue(status));
}

Decoded<DBAccessStatus> decodeAccessStatus(const boost::json::value& value) {
    if (!value.is_string())
        return DecodingError{DecodingError::Kind::TypeMismatch,
                             "Expected to decode String but found another value instead."};
    const std::string_view raw(value.get_string().data(), value.get_string().size());
    if (auto status = dbAccessStatusFromRawValue(raw))
        return *status;
    return DecodingError{DecodingError::Kind::DataCorrupted,
                         "Cannot initialize DBAccessStatus from invalid String value " +
                             std::string(raw)};
}

} // namespace pelmora
