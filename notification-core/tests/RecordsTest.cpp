// SPDX-License-Identifier: GPL-3.0-or-later
// The value types and their JSON forms.

#include "notification-core/AppNoiseStat.h"
#include "notification-core/DBAccessStatus.h"
#include "notification-core/NotificationRecord.h"
#include "notification-core/NotifySettings.h"
#include "notification-core/SettingsRow.h"
#include "platform/JsonWriter.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

using namespace pelmora;
using namespace std::chrono;

namespace {

// Takes milliseconds since the Unix epoch, so the tests can give instants finer than a second and,
// with negative values, before 1970.
Timestamp at(std::int64_t unixMillis) {
    return Timestamp(milliseconds(unixMillis));
}

// Each field has a value of its own kind to lose: a name outside ASCII, an action code, and a
// delivery time with a fraction of 123 milliseconds.
NotificationRecord sample() {
    return NotificationRecord("u|C0FFEE00-0000-4000-8000-000000000001|1700000000|7|3", 3,
                              "com.apple.MobileSMS", "信息", "C0FFEE00-0000-4000-8000-000000000001",
                              "com.apple.MobileSMS", NotificationRecord::Kind::interacted(7),
                              at(1'700'000'000'123), at(1'700'000'005'000));
}

} // namespace

TEST(NotificationRecord, JsonRoundTripWithSortedKeysAndMilliseconds) {
    const auto record = sample();
    const std::string text = platform::json::write(toJson(record, DatePrecision::Milliseconds));
    // The whole text is compared, so key order counts, "信息" must stay unescaped, and a time
    // without a fraction is still written with three digits, as in "25.000Z".
    EXPECT_EQ(
        text,
        R"({"agent":"com.apple.MobileSMS","appName":"信息","bundleID":"com.apple.MobileSMS",)"
        R"("deliveredAt":"2023-11-14T22:13:20.123Z","firstSeenAt":"2023-11-14T22:13:25.000Z",)"
        R"("id":"u|C0FFEE00-0000-4000-8000-000000000001|1700000000|7|3",)"
        R"("kind":{"interacted":{"actionCode":7}},)"
        R"("notificationUUID":"C0FFEE00-0000-4000-8000-000000000001","rowID":3})");
    auto back = decodeRecord(boost::json::parse(text));
    ASSERT_TRUE(back.ok()) << back.error().description;
    EXPECT_EQ(back.value(), record);
    // Equal records must hash alike, or a decoded record would not be found in a hashed container
    // holding the first one.
    EXPECT_EQ(std::hash<NotificationRecord>()(back.value()),
              std::hash<NotificationRecord>()(record));

    // Whole seconds are cut, never rounded up.
    auto whole = record;
    // 999 milliseconds past second 20 must still give second 20; rounding would give 21.
    whole.deliveredAt = at(1'700'000'000'999);
    EXPECT_EQ(toJson(whole, DatePrecision::WholeSeconds).at("deliveredAt"), "2023-11-14T22:13:20Z");
}

TEST(NotificationRecord, KindDecoding) {
    // The cases below keep pointers into this string, so it has to outlive them.
    const std::string mismatch = "Invalid number of keys found, expected one.";
    struct Case {
        const char* json;
        std::optional<NotificationRecord::Kind> kind; // none: must fail
        const char* error = nullptr;                  // the exact description, when it matters
    };
    // A kind is an object with exactly one known key. An unknown key is not counted, so
    // {"other":{}} fails with the same text as {}. Extra keys inside "delivered" are ignored,
    // while "interacted" needs an actionCode that is a whole number from 0 to
    // 18446744073709551615, the largest unsigned 64-bit value.
    const Case cases[] = {
        {R"({"delivered":{}})", NotificationRecord::Kind::delivered()},
        {R"({"interacted":{"actionCode":7}})", NotificationRecord::Kind::interacted(7)},
        {R"({"delivered":{"actionCode":1}})", NotificationRecord::Kind::delivered()},
        {R"({"interacted":{"actionCode":18446744073709551615}})",
         NotificationRecord::Kind::interacted(18446744073709551615ULL)},
        {R"({"delivered":{},"interacted":{"actionCode":1}})", std::nullopt, mismatch.c_str()},
        {R"({})", std::nullopt, mismatch.c_str()},
        {R"({"other":{}})", std::nullopt, mismatch.c_str()},
        {R"({"interacted":{}})", std::nullopt},
        {R"({"interacted":{"actionCode":1.5}})", std::nullopt},
        {R"({"interacted":{"actionCode":-1}})", std::nullopt},
        {R"({"delivered":null})", std::nullopt},
        {R"("delivered")", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto decoded = decodeKind(boost::json::parse(c.json));
        // ASSERT rather than EXPECT: after a mismatch the lines below would ask for a value or an
        // error that the result does not hold.
        ASSERT_EQ(decoded.ok(), c.kind.has_value());
        if (c.kind) {
            EXPECT_EQ(decoded.value(), *c.kind);
        }
        // Only the three key-count cases fix the text and the error kind; the other failures just
        // have to fail.
        if (c.error) {
            EXPECT_EQ(decoded.error().description, c.error);
            EXPECT_EQ(decoded.error().kind, DecodingError::Kind::TypeMismatch);
        }
    }
    // An action code of zero is still an interaction: the kind decides, not the code.
    EXPECT_TRUE(NotificationRecord::Kind::interacted(0).isInteraction());
    EXPECT_FALSE(NotificationRecord::Kind::delivered().isInteraction());
    EXPECT_NE(NotificationRecord::Kind::interacted(1), NotificationRecord::Kind::interacted(2));
}

TEST(NotificationRecord, RecordDecodingNeedsEveryKeyAndReadableDates) {
    const auto full = toJson(sample(), DatePrecision::Milliseconds).as_object();
    for (const auto& kv : full) {
        // Keys are removed from a copy, because the loop is walking over full itself. Each round
        // lacks exactly one key, which shows that no key is optional.
        auto partial = full;
        partial.erase(kv.key());
        SCOPED_TRACE(std::string(kv.key()));
        const auto decoded = decodeRecord(partial);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error().kind, DecodingError::Kind::KeyNotFound);
    }
    auto noFraction = full;
    // Dates are written with milliseconds here, but one without a fraction must be read too, as
    // the whole second.
    noFraction["deliveredAt"] = "2023-11-14T22:13:20Z";
    ASSERT_TRUE(decodeRecord(noFraction).ok());
    EXPECT_EQ(decodeRecord(noFraction).value().deliveredAt, at(1'700'000'000'000));

    auto yesterday = full;
    yesterday["deliveredAt"] = "yesterday";
    const auto bad = decodeRecord(yesterday);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, DecodingError::Kind::DataCorrupted);
    // The description repeats the rejected text, so the bad value can be seen in the message.
    EXPECT_EQ(bad.error().description, "bad ISO8601 date: yesterday");

    auto fractionalRow = full;
    // A row ID must be a whole number; 1.5 is refused, not cut to 1.
    fractionalRow["rowID"] = 1.5;
    EXPECT_FALSE(decodeRecord(fractionalRow).ok());
}

TEST(NotificationRecord, Iso8601Forms) {
    // Digits past the milliseconds do not show: .123456789 counts as 123. An offset is subtracted,
    // so 06:13:20+08:00 on the 15th is 22:13:20Z on the 14th. 29 February is valid in 2024 but not
    // in 2023. A missing zone, a point without digits, hour 24 and trailing text are all refused.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"2023-11-14T22:13:20Z", 1'700'000'000'000},
        {"2023-11-14T22:13:20.5Z", 1'700'000'000'500},
        {"2023-11-14T22:13:20.123456789Z", 1'700'000'000'123},
        {"2023-11-15T06:13:20+08:00", 1'700'000'000'000},
        {"2001-01-01T00:00:00Z", 978'307'200'000},
        {"2024-02-29T00:00:00Z", 1'709'164'800'000},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2023-11-14 22:13:20Z", std::nullopt},
        {"2023-11-14T22:13:20", std::nullopt},
        {"2023-11-14T22:13:20.Z", std::nullopt},
        {"2023-11-14T24:00:00Z", std::nullopt},
        {"2023-11-14T22:13:20Zjunk", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, millis] : cases) {
        SCOPED_TRACE(text);
        const auto t = parseIso8601(text);
        ASSERT_EQ(t.has_value(), millis.has_value());
        if (millis) {
            // Compared in milliseconds, so anything finer that the timestamp may hold is not
            // checked.
            EXPECT_EQ(duration_cast<milliseconds>(t->time_since_epoch()).count(), *millis);
        }
    }
    // One millisecond before the epoch belongs to the previous second. Cutting toward zero would
    // pick second 0 of 1970 and leave a negative fraction; rounding down gives 23:59:59 and .999.
    EXPECT_EQ(formatIso8601(at(-1), DatePrecision::Milliseconds), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(formatIso8601(at(1'700'000'000'000), DatePrecision::WholeSeconds),
              "2023-11-14T22:13:20Z");
}

TEST(NotificationRecord, SearchableText) {
    NotificationRecord r;
    r.appName = "信息";
    r.bundleID = "com.apple.MobileSMS";
    // App name, bundle ID, agent and UUID are joined by single spaces. Empty fields keep their
    // separators, so an empty agent and UUID leave two spaces at the end.
    EXPECT_EQ(r.searchableText(), "信息 com.apple.mobilesms  ");
    r.appName = "ÄPFEL";
    r.agent = "Agent";
    r.notificationUUID = "ABC";
    // Lower-casing goes beyond ASCII: "Ä" becomes "ä".
    EXPECT_EQ(r.searchableText(), "äpfel com.apple.mobilesms agent abc");
}

TEST(NotifySettings, DefaultsAndJson) {
    const NotifySettings defaults;
    // Default settings mute nothing, show all days, poll every 3 seconds and show the count.
    EXPECT_EQ(defaults, NotifySettings({}, false, 3.0, true));

    // The IDs are given out of order on purpose: the JSON below must list them sorted, so that
    // equal settings give equal text.
    const NotifySettings s({"com.b", "com.a"}, true, 1.5, false);
    const std::string text = platform::json::write(toJson(s));
    EXPECT_EQ(text, R"({"defaultTodayOnly":true,"mutedBundleIDs":["com.a","com.b"],)"
                    R"("pollIntervalSeconds":1.5,"showMenuBarCount":false})");
    ASSERT_TRUE(decodeSettings(boost::json::parse(text)).ok());
    EXPECT_EQ(decodeSettings(boost::json::parse(text)).value(), s);

    // Whole numbers are numbers too; every key is required; types are checked.
    const auto whole = decodeSettings(boost::json::parse(
        R"({"mutedBundleIDs":[],"defaultTodayOnly":false,"pollIntervalSeconds":3,"showMenuBarCount":true})"));
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole.value(), defaults);
    // Each text breaks one thing: showMenuBarCount is missing, a muted ID is a number, a flag is 0
    // instead of false, and the interval is a string.
    for (
        const char* bad : {
            R"({"mutedBundleIDs":[],"defaultTodayOnly":false,"pollIntervalSeconds":3})",
            R"({"mutedBundleIDs":[1],"defaultTodayOnly":false,"pollIntervalSeconds":3,"showMenuBarCount":true})",
            R"({"mutedBundleIDs":[],"defaultTodayOnly":0,"pollIntervalSeconds":3,"showMenuBarCount":true})",
            R"({"mutedBundleIDs":[],"defaultTodayOnly":false,"pollIntervalSeconds":"3","showMenuBarCount":true})",
        }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(decodeSettings(boost::json::parse(bad)).ok());
    }
}

TEST(AppNoiseStat, JsonAndIdentity) {
    // The three counts differ, so swapping total, today and interacted anywhere between
    // constructor and JSON would show.
    const AppNoiseStat stat("com.apple.Mail", "邮件", 12, 3, 1);
    EXPECT_EQ(stat.id(), "com.apple.Mail");
    EXPECT_EQ(
        platform::json::write(toJson(stat)),
        R"({"appName":"邮件","bundleID":"com.apple.Mail","interacted":1,"today":3,"total":12})");
    ASSERT_TRUE(decodeNoiseStat(toJson(stat)).ok());
    EXPECT_EQ(decodeNoiseStat(toJson(stat)).value(), stat);
    // Without "total" the decoding fails; a missing count is not taken as zero.
    EXPECT_FALSE(decodeNoiseStat(boost::json::parse(
                                     R"({"appName":"a","bundleID":"b","interacted":1,"today":3})"))
                     .ok());
}

TEST(DBAccessStatus, RawValuesAndHeadlines) {
    // The raw value is what gets stored and read back, so changing one would make statuses already
    // written unreadable. The headline is display text and is not used for decoding.
    const std::tuple<DBAccessStatus, const char*, const char*> table[] = {
        {DBAccessStatus::granted, "granted", "已连接系统通知事件流"},
        {DBAccessStatus::denied, "denied", "无法读取通知事件流"},
        {DBAccessStatus::notFound, "notFound", "尚未找到通知事件数据"},
        {DBAccessStatus::schemaChanged, "schemaChanged", "通知数据结构变更，解析失败"},
    };
    for (const auto& [status, raw, line] : table) {
        EXPECT_EQ(rawValue(status), raw);
        EXPECT_EQ(headline(status), line);
        EXPECT_EQ(dbAccessStatusFromRawValue(raw), status);
        ASSERT_TRUE(decodeAccessStatus(toJson(status)).ok());
        EXPECT_EQ(decodeAccessStatus(toJson(status)).value(), status);
    }
    // Raw values match exactly, including case, and the JSON decoder below is just as strict.
    EXPECT_EQ(dbAccessStatusFromRawValue("Granted"), std::nullopt);
    EXPECT_EQ(dbAccessStatusFromRawValue(""), std::nullopt);
    EXPECT_FALSE(decodeAccessStatus(boost::json::value("Granted")).ok());
}

TEST(SettingsRow, ParsesLabels) {
    struct Case {
        std::string label;
        // None means that the label must be refused.
        std::optional<std::pair<std::string, std::string>> parsed; // name, summary
    };
    // The label is split at "、" if it has one, otherwise at a comma followed by a space, which is
    // why "Mail,Banners" fails. The first ", " ends the name, so "Mail, Banners, Sounds" keeps
    // "Banners, Sounds" as its summary. Both parts are then trimmed, wide and no-break spaces
    // included, and a label with either part empty is refused: "Mail、 " has nothing left after
    // trimming.
    const Case cases[] = {
        {"Mail、横幅、声音", {{"Mail", "横幅、声音"}}},
        {"Mail, Banners, Sounds", {{"Mail", "Banners, Sounds"}}},
        {"Mail, Banners、声音", {{"Mail, Banners", "声音"}}}, // "、" wins even when later
        {"Mail", std::nullopt},
        {"、横幅", std::nullopt},
        {"Mail、 ", std::nullopt},
        {" Mail 、 横幅 ", {{"Mail", "横幅"}}},
        {"\tMail\u3000、\u00a0横幅\u2003\u202f", {{"Mail", "横幅"}}},
        {"Mail\n、横幅", {{"Mail\n", "横幅"}}}, // line breaks are not trimmed
        {"Mail,Banners", std::nullopt},
        {"\u3000、\u2009", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto row = SettingsRow::fromLabel(c.label);
        ASSERT_EQ(row.has_value(), c.parsed.has_value());
        if (row) {
            EXPECT_EQ(row->name, c.parsed->first);
            EXPECT_EQ(row->summary, c.parsed->second);
            // The label stays as it was given, outer spaces included; only the name and summary
            // are trimmed.
            EXPECT_EQ(row->label, c.label);
            EXPECT_EQ(row->id(), row->name);
        }
    }
}

TEST(SettingsRow, ActionableLeavesOutSharedNames) {
    std::vector<SettingsRow> rows;
    // Every label here has both parts, so fromLabel's result can be used without a check.
    for (const char* label : {"A、1", "B、2", "A、3", "C、4"})
        rows.push_back(*SettingsRow::fromLabel(label));
    const auto actionable = SettingsRow::actionable(rows);
    // Both rows named "A" are dropped, not just the second, since the name is a row's id and could
    // not tell them apart. B and C remain in their old order.
    ASSERT_EQ(actionable.size(), 2u);
    EXPECT_EQ(actionable[0], rows[1]);
    EXPECT_EQ(actionable[1], rows[3]);
}

// Found by the settings fuzzer: an interval of many digits moves by one unit in the last
// place through a store, as Boost.JSON 1.81 reads numbers only that closely. It moves no
// further, and every other setting survives exactly.
TEST(NotifySettings, AStoredIntervalMovesAtMostOneUnitInTheLastPlace) {
    // The saved input lies in a folder beside FUZZ_FIXTURES, hence the step up in the path.
    std::ifstream in(std::string(FUZZ_FIXTURES) + "/../settings_decode/crash-interval-last-digit",
                     std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as empty text, so this stops the test before the parser
    // gets it.
    ASSERT_FALSE(text.empty());
    const auto read = decodeSettings(boost::json::parse(text));
    ASSERT_TRUE(read.ok());
    const auto stored =
        decodeSettings(boost::json::parse(platform::json::write(toJson(read.value()))));
    ASSERT_TRUE(stored.ok());
    const double before = read.value().pollIntervalSeconds;
    const double after = stored.value().pollIntervalSeconds;
    // nextafter gives the double right next to before in the direction of after. It equals after
    // only when the two are neighbours, so a move of two units either way fails.
    EXPECT_TRUE(after == before || std::nextafter(before, after) == after)
        << before << " " << after;
    // Only the interval gets this tolerance; the other settings must come back exactly equal.
    EXPECT_EQ(stored.value().mutedBundleIDs, read.value().mutedBundleIDs);
    EXPECT_EQ(stored.value().defaultTodayOnly, read.value().defaultTodayOnly);
}
