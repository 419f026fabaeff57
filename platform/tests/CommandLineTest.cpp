// SPDX-License-Identifier: GPL-3.0-or-later
// The shared command-line grammar; the programs' own tables run the real binaries.

#include "platform/CommandLine.h"

#include <gtest/gtest.h>

using platform::cli::Given;
using platform::cli::Grammar;
using platform::cli::Option;
using platform::cli::Problem;

namespace {

// Feeds argument lists to the parser and compares the options, words and Qt arguments, or the text
// of the refusal, with what each row expects. The table runs on copies of this one grammar, in
// which --by and --only take a value, --json and --help take none, and -h is another spelling of
// --help. A second test covers lookups in a parsed result, window arguments, the refusal message
// and bounded integers.
const Grammar grammar{{Option{"--by", true}, Option{"--json"}, Option{"--help", false, "-h"},
                       Option{"--only", true}}};

// A row expects either a parse or a refusal; when problem is set, only the message is compared and
// the lists stay empty.
struct Case {
    const char* name;
    std::vector<std::string> arguments;
    // When true, Qt's own options are accepted and collected in qtArguments; when false, -platform
    // is an unknown option.
    bool qt;
    std::vector<Given> options;
    std::vector<std::string> positional, qtArguments;
    std::string problem; // empty: parsed
};

} // namespace

// Options keep the order they were given in, and an alias is recorded under its main name, so -h
// appears as --help. An option that needs a value takes the next argument whatever it looks like:
// "--only", "--json" gives --only the value "--json" and leaves --json unset.
TEST(CommandLine, ParsesOrNamesWhatItRefuses) {
    const Case cases[] = {
        {"value joined and apart",
         {"--by=kind", "--by", "month"},
         false,
         {{"--by", "kind"}, {"--by", "month"}},
         {},
         {},
         ""},
        {"alias and options among words",
         {"a", "-h", "b", "--json"},
         false,
         {{"--help", ""}, {"--json", ""}},
         {"a", "b"},
         {},
         ""},
        {"a value that looks like an option",
         {"--only", "--json"},
         false,
         {{"--only", "--json"}},
         {},
         {},
         ""},
        {"an empty joined value", {"--only="}, false, {{"--only", ""}}, {}, {}, ""},
        {"-- ends the options, - is a word",
         {"-", "--", "--json", "-h"},
         false,
         {},
         {"-", "--json", "-h"},
         {},
         ""},
        {"unknown", {"--jsn"}, false, {}, {}, {}, "未知选项“--jsn”。"},
        {"missing value", {"--by"}, false, {}, {}, {}, "选项“--by”缺少值。"},
        {"unwanted value", {"--json=yes"}, false, {}, {}, {}, "选项“--json”不接受值。"},
        {"Qt's options refused without the window",
         {"-platform", "xcb"},
         false,
         {},
         {},
         {},
         "未知选项“-platform”。"},
        {"Qt's options apart, with their values",
         {"-platform", "xcb", "--style=fusion", "-reverse", "-qmljsdebugger=port:1", "--json"},
         true,
         {{"--json", ""}},
         {},
         {"-platform", "xcb", "--style=fusion", "-reverse", "-qmljsdebugger=port:1"},
         ""},
        {"a Qt option without its value", {"-style"}, true, {}, {}, {}, "选项“-style”缺少值。"},
        {"a Qt flag with a value", {"-reverse=1"}, true, {}, {}, {}, "选项“-reverse”不接受值。"},
        {"control characters shown escaped",
         {"--\x1b]0;x\x07"},
         true,
         {},
         {},
         {},
         "未知选项“--\\x1B]0;x\\x07”。"},
    };
    for (const auto& c : cases) {
        // A copy per row, so the Qt setting of one row does not carry over to the next.
        Grammar g = grammar;
        g.qtWindowArguments = c.qt;
        const auto parsed = platform::cli::parse(c.arguments, g);
        if (!c.problem.empty()) {
            ASSERT_FALSE(parsed.ok()) << c.name;
            EXPECT_EQ(parsed.error().message, c.problem) << c.name;
            continue;
        }
        ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error().message;
        EXPECT_EQ(parsed->options, c.options) << c.name;
        EXPECT_EQ(parsed->positional, c.positional) << c.name;
        EXPECT_EQ(parsed->qtArguments, c.qtArguments) << c.name;
    }
}

TEST(CommandLine, ValuesRefusalsAndNumbers) {
    const auto parsed = platform::cli::parse({"--only", "a", "--by=kind", "--only=b"}, grammar);
    ASSERT_TRUE(parsed.ok());
    // Joined and separate spellings are gathered in order of appearance: "--only", "a" and
    // "--only=b" give a, b.
    EXPECT_EQ(parsed->values("--only"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(parsed->value("--by"), "kind");
    // Known to the grammar but not given, so there is no value, not even an empty one.
    EXPECT_EQ(parsed->value("--json"), std::nullopt);
    EXPECT_TRUE(parsed->has("--only"));

    EXPECT_TRUE(platform::cli::windowArgumentsOnly({}));
    EXPECT_TRUE(platform::cli::windowArgumentsOnly({"-platform", "offscreen", "-style=fusion"}));
    // Refused are a Qt option that lacks its value, a plain word and an option that is not Qt's.
    EXPECT_FALSE(platform::cli::windowArgumentsOnly({"-platform"}));
    EXPECT_FALSE(platform::cli::windowArgumentsOnly({"preview"}));
    EXPECT_FALSE(platform::cli::windowArgumentsOnly({"--quiet"}));

    EXPECT_EQ(platform::cli::refusal("vantrel", Problem::unexpectedArgument("now"), "用法：x\n"),
              "vantrel：多余的参数“now”。\n用法：x\n");

    EXPECT_EQ(platform::cli::integerIn("30", 1, 100), 30);
    // 0 and 101 lie just outside 1 to 100. The whole text must be plain digits, so a sign, a space
    // or an exponent is refused, and twenty nines give nullopt instead of wrapping round.
    for (const char* bad : {"0", "101", "", "3x", " 3", "+3", "1e2", "99999999999999999999"})
        EXPECT_EQ(platform::cli::integerIn(bad, 1, 100), std::nullopt) << bad;
}
