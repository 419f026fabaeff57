#include "Sorvane/CommandLine.h"

#include "organizer-core/JournalRecords.h"
#include "platform/Utf8.h"

#include <boost/json/value.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>

namespace sorvane {

namespace json = boost::json;
using desktop::FolderRule;

namespace {

struct UsageError {
    std::string message;
};

struct Options {
    std::string command;
    std::vector<std::string> positional;
    FolderRule rule = FolderRule::kind;
    bool includeFolders = false;
    bool json = false;
    bool help = false;
    std::vector<std::string> only;
    bool hasOnly = false;
};

std::optional<FolderRule> ruleNamed(std::string_view name) {
    if (name == "kind")
        return FolderRule::kind;
    if (name == "month")
        return FolderRule::month;
    return std::nullopt;
}

// Parses everything after the command name; options may stand anywhere, "--" ends them.
std::variant<Options, UsageError> parse(const std::vector<std::string>& arguments) {
    Options o;
    if (arguments.empty())
        return UsageError{};
    o.command = arguments[0];
    if (o.command == "--help" || o.command == "-h") {
        o.help = true;
        return o;
    }
    const bool scans = o.command == "preview" || o.command == "apply";
    if (!scans && o.command != "history" && o.command != "undo")
        return UsageError{"unknown command: " + o.command};

    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            o.positional.push_back(a);
            continue;
        }
        auto value = [&](std::string_view option) -> std::optional<std::string> {
            if (a.size() > option.size() && a.starts_with(option) && a[option.size()] == '=')
                return a.substr(option.size() + 1);
            if (a != option)
                return std::nullopt;
            if (i + 1 >= arguments.size())
                return std::string("\0", 1); // marks a missing value
            return arguments[++i];
        };
        if (a == "--") {
            optionsEnded = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (scans && a == "--include-folders") {
            o.includeFolders = true;
        } else if (auto by = scans ? value("--by") : std::nullopt) {
            const auto rule = ruleNamed(*by);
            if (!rule)
                return UsageError{"--by takes kind or month"};
            o.rule = *rule;
        } else if (auto name = o.command == "apply" ? value("--only") : std::nullopt) {
            if (*name == std::string("\0", 1))
                return UsageError{"--only takes a name"};
            o.only.push_back(*name);
            o.hasOnly = true;
        } else {
            return UsageError{"unknown option for " + o.command + ": " + a};
        }
    }
    if (o.help)
        return o;
    if (scans && o.positional.size() > 1)
        return UsageError{o.command + " takes one folder"};
    if (o.command == "history" && !o.positional.empty())
        return UsageError{"history takes no arguments"};
    if (o.command == "undo") {
        if (o.positional.size() != 1)
            return UsageError{"undo takes one batch id"};
        // The id becomes a file name in the journal: only a UUID gets that far.
        const auto id = desktop::canonicalBatchId(o.positional[0]);
        if (!id)
            return UsageError{"not a batch id: " + o.positional[0]};
        o.positional[0] = *id;
    }
    return o;
}

// ---- text helpers ----

// Columns a terminal gives the text: two for East Asian wide characters.
std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = c;
        std::size_t length = 1;
        if (c >= 0xF0 && i + 3 < text.size()) {
            length = 4;
            cp = (c & 0x07u) << 18 | (text[i + 1] & 0x3Fu) << 12 | (text[i + 2] & 0x3Fu) << 6 |
                 (text[i + 3] & 0x3Fu);
        } else if (c >= 0xE0 && i + 2 < text.size()) {
            length = 3;
            cp = (c & 0x0Fu) << 12 | (text[i + 1] & 0x3Fu) << 6 | (text[i + 2] & 0x3Fu);
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            length = 2;
            cp = (c & 0x1Fu) << 6 | (text[i + 1] & 0x3Fu);
        }
        const bool combining = cp >= 0x300 && cp < 0x370;
        const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                          (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                          (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                          (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
                          (cp >= 0x20000 && cp <= 0x3FFFD);
        width += combining ? 0 : wide ? 2 : 1;
        i += length;
    }
    return width;
}

// Rows of cells, each column padded to its widest cell; the last column is not padded.
void printTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], displayWidth(row[c]));
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size())
                line.append(widths[c] - displayWidth(row[c]) + 2, ' ');
        }
        out << line << '\n';
    }
}

// `path` with the home folder shown as "~", as text: a path may hold bytes that are not
// UTF-8, which the table shows repaired as everywhere else.
std::string abbreviated(const std::string& path, const std::string& home) {
    if (!home.empty() && home != "/" &&
        (path == home || (path.starts_with(home) && path[home.size()] == '/')))
        return platform::utf8::repaired(std::string("~").append(path, home.size()));
    return platform::utf8::repaired(path);
}

// "2024-03-05T00:53:20Z": the UTC time, whole seconds.
std::string isoTime(desktop::Timestamp t) {
    using namespace std::chrono;
    const sys_seconds time{seconds(t.unixSeconds())};
    const sys_days day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss clock(time - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()));
    return text;
}

// "已移动 3 项。" or "已恢复 5 项，有 2 项需要处理。"
std::string notice(const desktop::OrganizationResult& r, std::string_view verb) {
    std::string text = std::string(verb) + " " + std::to_string(r.moved) + " 项";
    if (r.issues.empty())
        return text + "。";
    return text + "，有 " + std::to_string(r.issues.size()) + " 项需要处理。";
}

json::array issuesJson(const std::vector<desktop::OrganizationIssue>& issues) {
    json::array a;
    for (const auto& issue : issues) {
        json::object o;
        o["name"] = issue.name;
        o["reason"] = issue.reason;
        a.push_back(std::move(o));
    }
    return a;
}

void printIssues(std::ostream& out, const std::vector<desktop::OrganizationIssue>& issues) {
    if (issues.empty())
        return;
    out << "未移动的项目\n";
    for (const auto& issue : issues)
        out << "  " << issue.name << "：" << issue.reason << '\n';
}

void printJson(std::ostream& out, const json::value& value) {
    out << desktop::writeInOrder(value) << '\n';
}

int fail(std::ostream& err, const desktop::Failure& failure) {
    err << failure.description() << '\n';
    return ExitStatus::failure;
}

// ---- commands ----

int preview(const Options& o, const CommandLineContext& c, std::ostream& out, std::ostream& err) {
    const std::string folder = o.positional.empty() ? c.desktopFolder : o.positional[0];
    auto p = c.organizer.preview(folder, o.rule, o.includeFolders);
    if (!p)
        return fail(err, p.error());
    if (o.json) {
        json::object doc;
        doc["root"] = platform::utf8::repaired(p->root);
        doc["skipped"] = p->skipped;
        json::array items;
        for (const auto& item : p->items) {
            json::object i;
            i["name"] = item.name;
            i["group"] = item.group;
            i["conflict"] = item.conflict;
            i["isDirectory"] = item.isDirectory;
            i["bytes"] = item.bytes;
            i["modified"] = isoTime(item.modified);
            items.push_back(std::move(i));
        }
        doc["items"] = std::move(items);
        printJson(out, doc);
        return ExitStatus::success;
    }

    std::set<std::string> groups;
    std::int64_t movable = 0;
    bool anyConflict = false;
    for (const auto& item : p->items) {
        groups.insert(item.group);
        movable += item.conflict ? 0 : 1;
        anyConflict = anyConflict || item.conflict;
    }
    out << abbreviated(p->root, c.homeFolder) << '\n';
    out << "待整理 " << movable << "　分类 " << groups.size() << "　跳过 "
        << p->skipped + std::int64_t(p->items.size()) - movable << '\n';
    if (p->items.empty()) {
        out << "当前没有可整理的项目\n";
        return ExitStatus::success;
    }
    std::vector<std::vector<std::string>> rows = {{"名称", "目标分类", "大小", "修改时间"}};
    for (const auto& item : p->items) {
        rows.push_back({item.name, item.group + (item.conflict ? " *" : ""),
                        item.isDirectory
                            ? "—"
                            : c.locale.byteCount(item.bytes, platform::ByteCountStyle::File),
                        c.locale.dayTitle(item.modified.instant(), "yyyy-MM-dd")});
    }
    out << '\n';
    printTable(out, rows);
    if (anyConflict)
        out << "\n* 目标已有同名项目，将保留当前文件\n";
    return ExitStatus::success;
}

int apply(const Options& o, const CommandLineContext& c, std::ostream& out, std::ostream& err) {
    const std::string folder = o.positional.empty() ? c.desktopFolder : o.positional[0];
    auto p = c.organizer.preview(folder, o.rule, o.includeFolders);
    if (!p)
        return fail(err, p.error());

    std::set<std::string> names;
    bool refused = false;
    if (o.hasOnly) {
        for (const auto& name : o.only) {
            const auto item = std::find_if(p->items.begin(), p->items.end(),
                                           [&](const auto& i) { return i.name == name; });
            if (item == p->items.end()) {
                err << name << "：不在可整理的项目中\n";
                refused = true;
            } else if (item->conflict) {
                err << name << "：目标已有同名项目，将保留当前文件\n";
                refused = true;
            } else {
                names.insert(name);
            }
        }
    } else {
        for (const auto& item : p->items) {
            if (!item.conflict)
                names.insert(item.name);
        }
    }

    std::string batchId;
    auto r = c.organizer.apply(*p, names, &batchId);
    if (!r)
        return fail(err, r.error());

    if (o.json) {
        json::object doc;
        doc["batch"] = batchId.empty() ? json::value(nullptr) : json::value(batchId);
        doc["moved"] = r->moved;
        doc["issues"] = issuesJson(r->issues);
        printJson(out, doc);
    } else {
        out << notice(*r, "已移动") << '\n';
        if (!batchId.empty())
            out << "批次 " << batchId << '\n';
        printIssues(out, r->issues);
    }
    return r->issues.empty() && !refused ? ExitStatus::success : ExitStatus::issues;
}

int history(const Options& o, const CommandLineContext& c, std::ostream& out, std::ostream& err) {
    auto h = c.organizer.history();
    if (!h)
        return fail(err, h.error());
    if (o.json) {
        json::array list;
        for (const auto& batch : *h) {
            json::object b;
            b["id"] = batch.id;
            b["createdAt"] = isoTime(batch.createdAt);
            b["root"] = platform::utf8::repaired(batch.root);
            b["count"] = batch.count();
            b["moved"] = batch.moved ? json::value(*batch.moved) : json::value(nullptr);
            b["isRestored"] = batch.isRestored;
            list.push_back(std::move(b));
        }
        printJson(out, list);
        return ExitStatus::success;
    }
    if (h->empty()) {
        out << "还没有整理记录\n";
        return ExitStatus::success;
    }
    std::vector<std::vector<std::string>> rows = {{"批次", "时间", "原文件夹", "状态"}};
    for (const auto& batch : *h) {
        const platform::Instant at = batch.createdAt.instant();
        std::string state = batch.isRestored ? "已撤销"
                            : !batch.moved   ? "可恢复批次"
                                             : "已移动 " + std::to_string(*batch.moved) + " 项";
        rows.push_back({batch.id,
                        c.locale.dayTitle(at, "yyyy-MM-dd") + " " + c.locale.timeOfDay(at),
                        abbreviated(batch.root, c.homeFolder), std::move(state)});
    }
    printTable(out, rows);
    return ExitStatus::success;
}

int undo(const Options& o, const CommandLineContext& c, std::ostream& out, std::ostream& err) {
    auto r = c.organizer.restore(o.positional[0]);
    if (!r)
        return fail(err, r.error());
    if (o.json) {
        json::object doc;
        doc["moved"] = r->moved;
        doc["issues"] = issuesJson(r->issues);
        printJson(out, doc);
    } else {
        out << notice(*r, "已恢复") << '\n';
        printIssues(out, r->issues);
    }
    return r->issues.empty() ? ExitStatus::success : ExitStatus::issues;
}

} // namespace

std::string usageText() {
    return "用法：\n"
           "  sorvane preview [FOLDER] [--by kind|month] [--include-folders] [--json]\n"
           "  sorvane apply [FOLDER] [--by kind|month] [--include-folders] [--only NAME]... "
           "[--json]\n"
           "  sorvane history [--json]\n"
           "  sorvane undo BATCH-ID [--json]\n"
           "FOLDER 默认为桌面文件夹。\n";
}

int runCommandLine(const std::vector<std::string>& arguments, const CommandLineContext& context,
                   std::ostream& out, std::ostream& err) {
    auto parsed = parse(arguments);
    if (auto* usage = std::get_if<UsageError>(&parsed)) {
        if (!usage->message.empty())
            err << "sorvane: " << usage->message << '\n';
        err << usageText();
        return ExitStatus::usage;
    }
    const Options& o = std::get<Options>(parsed);
    if (o.help) {
        out << usageText();
        return ExitStatus::success;
    }
    if (o.command == "preview")
        return preview(o, context, out, err);
    if (o.command == "apply")
        return apply(o, context, out, err);
    if (o.command == "history")
        return history(o, context, out, err);
    return undo(o, context, out, err);
}

} // namespace sorvane
