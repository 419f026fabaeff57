// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/CommandLine.h"

#include <algorithm>
#include <charconv>

namespace platform::cli {

namespace {

// What Qt's application objects read from the command line (QGuiApplication,
// QApplication and the xcb plugin in Qt 6.4), each written with one dash; Qt also
// takes them with two.
struct QtOption {
    std::string_view name;
    // When false, parse() refuses a joined "=value"; when true, the value is either joined or the
    // whole next argument.
    bool takesValue;
};

// Matched by exact name, so order does not matter. An option in neither this table nor the
// program's grammar ends in unknownOption.
constexpr QtOption qtOptions[] = {
    {"-platform", true},        {"-platformpluginpath", true},
    {"-platformtheme", true},   {"-plugin", true},
    {"-qwindowgeometry", true}, {"-qwindowicon", true},
    {"-qwindowtitle", true},    {"-geometry", true},
    {"-title", true},           {"-icon", true},
    {"-display", true},         {"-name", true},
    {"-session", true},         {"-style", true},
    {"-stylesheet", true},      {"-reverse", false},
    {"-widgetcount", false},    {"-nograb", false},
    {"-dograb", false},         {"-sync", false},
    {"-testability", false},
};

// Drops one of two leading dashes, so "--style" is compared as "-style". The result points into
// the static table and stays valid; null means no match.
const QtOption* qtOptionNamed(std::string_view name) {
    if (name.starts_with("--"))
        name.remove_prefix(1);
    const auto* found = std::find_if(std::begin(qtOptions), std::end(qtOptions),
                                     [&](const QtOption& o) { return o.name == name; });
    return found == std::end(qtOptions) ? nullptr : found;
}

// "-qmljsdebugger=port:…" only exists in the joined form.
bool isQtJoinedOnly(std::string_view argument) {
    if (argument.starts_with("--"))
        argument.remove_prefix(1);
    return argument.starts_with("-qmljsdebugger=");
}

// The result points into `grammar.options`, so it holds only while that vector is alive and
// unchanged.
const Option* optionNamed(const Grammar& grammar, std::string_view name) {
    const auto found =
        std::find_if(grammar.options.begin(), grammar.options.end(), [&](const Option& o) {
            // An option without an alias has an empty one; the check keeps an empty name from
            // matching it.
            return o.name == name || (!o.alias.empty() && o.alias == name);
        });
    return found == grammar.options.end() ? nullptr : &*found;
}

std::string quoted(std::string_view argument) {
    return "“" + shownArgument(argument) + "”";
}

} // namespace

// Compares with the long name that parse() stored, so asking for an alias such as "-h" finds
// nothing.
bool Arguments::has(std::string_view name) const {
    return std::any_of(options.begin(), options.end(),
                       [&](const Given& g) { return g.name == name; });
}

// Searches from the back so that a later occurrence overrides an earlier one: "--interval=2
// --interval 5" gives "5". An option without a value gives an empty string, not std::nullopt.
std::optional<std::string> Arguments::value(std::string_view name) const {
    for (auto given = options.rbegin(); given != options.rend(); ++given)
        if (given->name == name)
            return given->value;
    return std::nullopt;
}

std::vector<std::string> Arguments::values(std::string_view name) const {
    std::vector<std::string> found;
    for (const auto& given : options)
        if (given.name == name)
            found.push_back(given.value);
    return found;
}

Problem Problem::unknownOption(std::string_view argument) {
    return {"未知选项" + quoted(argument) + "。"};
}

Problem Problem::missingValue(std::string_view option) {
    return {"选项" + quoted(option) + "缺少值。"};
}

Problem Problem::unwantedValue(std::string_view option) {
    return {"选项" + quoted(option) + "不接受值。"};
}

// `option` and `value` are escaped through quoted(), but `wanted` goes in as it is, so it should
// be the program's own text.
Problem Problem::badValue(std::string_view option, std::string_view value,
                          std::string_view wanted) {
    return {"选项" + quoted(option) + "的值" + quoted(value) + "无效：" + std::string(wanted) +
            "。"};
}

Problem Problem::unexpectedArgument(std::string_view argument) {
    return {"多余的参数" + quoted(argument) + "。"};
}

Problem Problem::unknownCommand(std::string_view command) {
    return {"未知命令" + quoted(command) + "。"};
}

// One pass from left to right. The first problem ends it, and whatever was collected until then is
// dropped.
platform::Result<Arguments, Problem> parse(const std::vector<std::string>& arguments,
                                           const Grammar& grammar) {
    Arguments parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // The size check makes "" and "-" positional. A negative number such as "-5" is still
        // treated as an option unless it follows "--" or is taken as a value.
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            parsed.positional.push_back(a);
            continue;
        }
        // Only the first "--" is swallowed; a second one meets `optionsEnded` above and becomes
        // positional.
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        // Only two-dash arguments split here, at the first "=": "--by=a=b" gives the name "--by"
        // and the value "a=b". "-h=x" stays whole and so does not match the alias "-h".
        const std::size_t equals = a.starts_with("--") ? a.find('=') : std::string::npos;
        const std::string_view name = equals == std::string::npos
                                          ? std::string_view(a)
                                          : std::string_view(a).substr(0, equals);
        if (const Option* option = optionNamed(grammar, name)) {
            Given given{std::string(option->name), {}};
            if (equals != std::string::npos) {
                if (!option->takesValue)
                    return Problem::unwantedValue(option->name);
                // "--by=" is accepted with an empty value; rejecting that is left to the caller.
                given.value = a.substr(equals + 1);
            } else if (option->takesValue) {
                if (i + 1 >= arguments.size())
                    return Problem::missingValue(option->name);
                // The next argument is taken whatever it looks like, so "--by --json" gives "--by"
                // the value "--json". Advancing `i` keeps the loop from reading it a second time.
                given.value = arguments[++i];
            }
            parsed.options.push_back(std::move(given));
            continue;
        }
        // Reached only when the grammar has no such option, so a program's own option wins over a
        // Qt one of the same name.
        if (grammar.qtWindowArguments) {
            // Unlike above, one-dash arguments split too: "-style=fusion" gives "-style". Without
            // "=", find() returns npos and substr() keeps the whole argument.
            const std::string_view bare = std::string_view(a).substr(0, a.find('='));
            if (const QtOption* qt = qtOptionNamed(bare)) {
                parsed.qtArguments.push_back(a);
                if (bare.size() < a.size() && !qt->takesValue)
                    return Problem::unwantedValue(bare);
                // Equal sizes mean there was no "=", so the value is the next argument and is
                // stored as a separate element after its option.
                if (qt->takesValue && bare.size() == a.size()) {
                    if (i + 1 >= arguments.size())
                        return Problem::missingValue(bare);
                    parsed.qtArguments.push_back(arguments[++i]);
                }
                continue;
            }
            if (isQtJoinedOnly(a)) {
                parsed.qtArguments.push_back(a);
                continue;
            }
        }
        return Problem::unknownOption(a);
    }
    return parsed;
}

bool windowArgumentsOnly(const std::vector<std::string>& arguments) {
    // The grammar has no options of its own, so any option that is not Qt's makes parse() fail and
    // the answer false.
    const auto parsed = parse(arguments, {{}, true});
    return parsed && parsed->options.empty() && parsed->positional.empty();
}

std::string refusal(std::string_view program, const Problem& problem, std::string_view usage) {
    return std::string(program) + "：" + problem.message + "\n" + std::string(usage);
}

std::optional<long long> integerIn(std::string_view text, long long minimum, long long maximum) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty text, a leading space or "+", and overflow fail in from_chars or leave `end` short;
    // "12x" stops at "x" and is refused by the `end` check. Both bounds are inclusive.
    if (error != std::errc() || end != text.data() + text.size() || value < minimum ||
        value > maximum)
        return std::nullopt;
    return value;
}

std::string shownArgument(std::string_view argument) {
    std::string shown;
    shown.reserve(argument.size());
    for (const char c : argument) {
        // Where char is signed, the bytes of UTF-8 text from 0x80 up would be negative and pass as
        // control characters; unsigned, they are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            constexpr char digits[] = "0123456789ABCDEF";
            shown += "\\x";
            // High half first, then low: the escape byte 0x1B gives digits 1 and B, shown as \x1B.
            shown += digits[byte >> 4];
            shown += digits[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

} // namespace platform::cli
