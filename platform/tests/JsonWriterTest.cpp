// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/JsonWriter.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>
#include <limits>

namespace json = platform::json;

// Compares the JSON writer's output with exact text, compact and indented, and then parses compact
// output back to see that the value survives.
TEST(JsonWriter, SortsKeysAtEveryLevelAndKeepsNumbersExact) {
    // The long numbers are 2^64 - 1 and -2^63, the ends of the unsigned and signed 64-bit ranges.
    // Passing through a double would round the first up to 2^64.
    const auto v = boost::json::parse(
        R"({"b":1,"a":{"z":[3,{"y":1,"x":2}],"m":18446744073709551615},"c":-9223372036854775808})");
    EXPECT_EQ(
        json::write(v),
        R"({"a":{"m":18446744073709551615,"z":[3,{"x":2,"y":1}]},"b":1,"c":-9223372036854775808})");
    EXPECT_EQ(json::write(v, json::Style::Indented),
              "{\n  \"a\": {\n    \"m\": 18446744073709551615,\n    \"z\": [\n      3,\n      {\n"
              "        \"x\": 2,\n        \"y\": 1\n      }\n    ]\n  },\n  \"b\": 1,\n"
              "  \"c\": -9223372036854775808\n}");
    // Empty containers stay on one line even in the indented style.
    EXPECT_EQ(json::write(boost::json::parse(R"({"e":{},"f":[]})"), json::Style::Indented),
              "{\n  \"e\": {},\n  \"f\": []\n}");
}

TEST(JsonWriter, DoublesAndStrings) {
    // JSON has no infinity or NaN, so both become null. A whole number loses its ".0", while -0.0
    // keeps its sign.
    const std::pair<double, const char*> doubles[] = {
        {1.5, "1.5"},          {0.1, "0.1"}, {-0.0, "-0"},
        {1e21, "1e+21"},       {7.0, "7"},   {std::numeric_limits<double>::infinity(), "null"},
        {std::nan(""), "null"}};
    for (const auto& [d, text] : doubles)
        EXPECT_EQ(json::write(boost::json::value(d)), text);
    EXPECT_EQ(json::write(boost::json::value("a\"b\\c\n\x01\u00e9\x1f\b\f\r\t")),
              R"("a\"b\\c\n\u0001é\u001f\b\f\r\t")");
    // appendEscaped keeps what the string already holds and adds no surrounding quotes.
    std::string appended = "x";
    json::appendEscaped(appended, "\"q\"");
    EXPECT_EQ(appended, R"(x\"q\")");
    // What the writer writes, the parser reads back as the same value.
    const boost::json::value round = {{"t", 1700000000.123}, {"s", "通知 \t"}};
    EXPECT_EQ(boost::json::parse(json::write(round)), round);
}
