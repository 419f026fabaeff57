// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command-line grammar that all four programs share, in plain C++ (the recorder
// loads no Qt, so Qt's parser is not an option for it).
//
// - Options are long ("--json"), optionally with one short alias ("-h"). An option that
//   takes a value reads it from "--by=kind" or from the next argument ("--by kind").
// - Options may stand anywhere among the positional arguments; "--" ends the options,
//   and "-" alone is a positional argument.
// - With `qtWindowArguments`, the arguments Qt's own application object reads
//   ("-platform xcb", "-style=fusion", "--reverse", …) are collected apart, so that a
//   program can hand them to its window and refuse everything else.
//
// Nothing is printed here: a Problem carries the one line that names what was refused,
// and refusal() puts it before the program's usage. The status for a bad command line
// is usageStatus in every program.

#include "platform/Result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::cli {

inline constexpr int usageStatus = 2;

struct Option {
    std::string_view name;       // "--interval"
    bool takesValue = false;     // "--interval 2" or "--interval=2"
    std::string_view alias = {}; // "-h": the same option
};

struct Given {
    std::string name;  // the option's long name, also when its alias was given
    std::string value; // empty for an option without a value
    bool operator==(const Given&) const = default;
};

struct Arguments {
    std::vector<Given> options;           // in the order given
    std::vector<std::string> positional;  // in the order given
    std::vector<std::string> qtArguments; // Qt's own, each value after its option

    bool has(std::string_view name) const;
    // The value of the last occurrence; none when the option was not given.
    std::optional<std::string> value(std::string_view name) const;
    // Every value of a repeatable option, in order.
    std::vector<std::string> values(std::string_view name) const;
};

// One line that names the refused argument, without the program's name.
struct Problem {
    std::string message;
    bool operator==(const Problem&) const = default;

    static Problem unknownOption(std::string_view argument);
    static Problem missingValue(std::string_view option);
    static Problem unwantedValue(std::string_view option);
    // `wanted` says what the value should be: "应为 kind 或 month".
    static Problem badValue(std::string_view option, std::string_view value,
                            std::string_view wanted);
    static Problem unexpectedArgument(std::string_view argument);
    static Problem unknownCommand(std::string_view command);
};

struct Grammar {
    std::vector<Option> options;
    bool qtWindowArguments = false;
};

platform::Result<Arguments, Problem> parse(const std::vector<std::string>& arguments,
                                           const Grammar& grammar);

// Whether `arguments` are none or only Qt's own: what opens a program's window.
bool windowArgumentsOnly(const std::vector<std::string>& arguments);

// "<program>：<problem>\n" followed by `usage` (which ends with a line break).
std::string refusal(std::string_view program, const Problem& problem, std::string_view usage);

// A whole decimal number from `minimum` to `maximum`, nothing before or after it.
std::optional<long long> integerIn(std::string_view text, long long minimum, long long maximum);

// The argument as it may be shown in a message: bytes that act on a terminal (C0
// controls and DEL) as \xNN, so that a refused argument cannot move the cursor.
std::string shownArgument(std::string_view argument);

} // namespace platform::cli
