// SPDX-License-Identifier: GPL-3.0-or-later
// Export files and clipboard texts.

#include "notification-core/ExportFormat.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace std::chrono;

namespace {

NotificationRecord record(std::string appName, std::string uuid, NotificationRecord::Kind kind) {
    // The 999 milliseconds tell truncation from rounding: the exports must show 22:13:20, where
    // rounding would give 22:13:21.
    const Timestamp at = Timestamp(milliseconds(1'700'000'000'999));
    // The quotes in the agent make every record exercise escaping, which is doubling in CSV and a
    // backslash in JSON.
    return NotificationRecord("d|x|1700000000", 4, "com.apple.MobileSMS", std::move(appName),
                              std::move(uuid), "com.apple.\"agent\"", kind, at, at);
}

} // namespace

TEST(ExportFormat, Cases) {
    EXPECT_EQ(exportFormat::allCases[0], ExportFormat::json);
    EXPECT_EQ(exportFormat::allCases[1], ExportFormat::csv);
    EXPECT_EQ(exportFormat::rawValue(ExportFormat::csv), "csv");
    EXPECT_EQ(exportFormat::fileExtension(ExportFormat::json), "json");
    EXPECT_EQ(exportFormat::displayName(ExportFormat::json), "JSON");
    EXPECT_EQ(exportFormat::displayName(ExportFormat::csv), "CSV");
    EXPECT_EQ(exportFormat::fromRawValue("csv"), ExportFormat::csv);
    // Raw values match case-sensitively, so the display name "CSV" is not accepted as one.
    EXPECT_EQ(exportFormat::fromRawValue("CSV"), std::nullopt);
    EXPECT_EQ(exportFormat::fromRawValue("xml"), std::nullopt);
}

TEST(ExportFormat, EmptyLists) {
    // Without records the header is still written, and no line feed follows it.
    EXPECT_EQ(exportFormat::render(ExportFormat::csv, {}),
              "timestamp,app,bundle_id,kind,agent,notification_uuid");
    EXPECT_EQ(exportFormat::render(ExportFormat::json, {}), "[]");
}

TEST(ExportFormat, CsvQuotesEveryFieldAndJoinsLinesWithoutTrailingFeed) {
    // The last code is the largest 64-bit unsigned value, which a signed or floating-point
    // conversion would change. Code 0 must still be written, as "interacted:0".
    const std::vector<NotificationRecord> records = {
        record("A\"B", "", NotificationRecord::Kind::interacted(0)),
        record("信息", "C0FFEE00-0000-4000-8000-000000000001",
               NotificationRecord::Kind::delivered()),
        record("x", "", NotificationRecord::Kind::interacted(18446744073709551615ULL)),
    };
    // The header is unquoted, while data fields are quoted even when empty. A quote inside a field
    // is doubled, so A"B becomes "A""B".
    EXPECT_EQ(
        exportFormat::render(ExportFormat::csv, records),
        "timestamp,app,bundle_id,kind,agent,notification_uuid\n"
        R"("2023-11-14T22:13:20Z","A""B","com.apple.MobileSMS","interacted:0","com.apple.""agent""","")"
        "\n"
        R"("2023-11-14T22:13:20Z","信息","com.apple.MobileSMS","delivered","com.apple.""agent""","C0FFEE00-0000-4000-8000-000000000001")"
        "\n"
        R"("2023-11-14T22:13:20Z","x","com.apple.MobileSMS","interacted:18446744073709551615","com.apple.""agent""","")");
}

TEST(ExportFormat, JsonIsAnIndentedSortedArrayInWholeSeconds) {
    const std::vector<NotificationRecord> records = {
        record("信息", "", NotificationRecord::Kind::interacted(3))};
    const std::string text = exportFormat::render(ExportFormat::json, records);
    // The comparison is exact: keys in alphabetical order, two spaces per level, non-ASCII text
    // unescaped, an empty UUID kept as "" and no line feed at the end.
    EXPECT_EQ(text, R"([
  {
    "agent": "com.apple.\"agent\"",
    "appName": "信息",
    "bundleID": "com.apple.MobileSMS",
    "deliveredAt": "2023-11-14T22:13:20Z",
    "firstSeenAt": "2023-11-14T22:13:20Z",
    "id": "d|x|1700000000",
    "kind": {
      "interacted": {
        "actionCode": 3
      }
    },
    "notificationUUID": "",
    "rowID": 4
  }
])");
    // It reads back as the records, at whole seconds.
    auto back = decodeRecord(boost::json::parse(text).as_array().at(0));
    ASSERT_TRUE(back.ok());
    // The 999 milliseconds are lost in the text, so the decoded record cannot equal the original
    // and the time is compared with the whole second.
    EXPECT_EQ(back.value().deliveredAt, Timestamp(seconds(1'700'000'000)));
}

TEST(ExportFormat, JsonWithInvalidUtf8IsAnEmptyArray) {
    // The byte 0xFF never occurs in valid UTF-8. The space after it also ends the hex escape,
    // which would otherwise take in following hex digits.
    const std::vector<NotificationRecord> records = {
        record("bad \xff name", "", NotificationRecord::Kind::delivered())};
    // This is the same text as for an empty list, so the output alone does not tell the two cases
    // apart.
    EXPECT_EQ(exportFormat::render(ExportFormat::json, records), "[]");
}

TEST(ExportFormat, ClipboardTextLeavesOutEmptyParts) {
    auto r = record("信息", "", NotificationRecord::Kind::delivered());
    EXPECT_EQ(clipboardText(r), "信息\ncom.apple.MobileSMS");
    r.notificationUUID = "C0FFEE00-0000-4000-8000-000000000001";
    // With the name empty, the text must start at the bundle ID, without a blank first line.
    r.appName.clear();
    EXPECT_EQ(clipboardText(r), "com.apple.MobileSMS\nC0FFEE00-0000-4000-8000-000000000001");
    r.bundleID.clear();
    r.notificationUUID.clear();
    // The agent and the id are still set here, so the empty result shows that neither is part of
    // the clipboard text.
    EXPECT_EQ(clipboardText(r), "");
}
