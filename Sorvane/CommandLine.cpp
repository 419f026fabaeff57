// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sorvane/CommandLine.h"

#include "Sorvane/ShownText.h"
#include "Sorvane/WatchCommand.h"

#include "organizer-core/JournalRecords.h"
#include "packaging/ProgramIdentity.h"
#include "platform/CommandLine.h"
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

using platform::cli::Problem;

// Turns an argument list into one run of the organizer and an exit status. runCommandLine has
// parse build an Options value, answers help and version itself, and hands the rest to the
// function of the named command. Those functions call the organizer through the context, write
// results to `out` and failures and warnings to `err`, and return an ExitStatus value. Usage
// errors are settled in parse, before an organizer call, so the commands read their positionals
// without further checks. Text and JSON are two renderings of the same result and lead to the same
// status.
struct Options {
    std::string command;
    // Holds at most one element once parse succeeds without help: the folder, or for undo the
    // batch id in canonical form. With help set the count is unchecked.
    std::vector<std::string> positional;
    FolderRule rule = FolderRule::kind;
    bool includeFolders = false;
    bool json = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> only;
    // Tells apply whether names were asked for; without them it takes all items that have no
    // conflict.
    bool hasOnly = false;
};

// The match is exact and case-sensitive: "month" is accepted, "Month" gives nullopt, which parse
// reports as a bad value of --by.
std::optional<FolderRule> ruleNamed(std::string_view name) {
    if (name == "kind")
        return FolderRule::kind;
    if (name == "month")
        return FolderRule::month;
    return std::nullopt;
}

// The command, then its options and arguments (options may stand anywhere, "--" ends them).
platform::Result<Options, Problem> parse(const std::vector<std::string>& arguments) {
    using platform::cli::Option;
    // The first element is read unchecked, so the list must not be empty; runCommandLine answers
    // an empty one itself.
    Options o;
    o.command = arguments[0];
    // In first place, help and version stand where a command would, and whatever follows them is
    // not looked at.
    if (o.command == "--help" || o.command == "-h") {
        o.help = true;
        return o;
    }
    if (o.command == "--version") {
        o.version = true;
        return o;
    }
    // These three commands share the optional folder, --by and --include-folders.
    const bool scans = o.command == "preview" || o.command == "apply" || o.command == "watch";
    // Options cannot come before the command: in "--json preview" the first word is reported as an
    // unknown option, while "previw" is an unknown command.
    if (!scans && o.command != "history" && o.command != "undo")
        return o.command.starts_with('-') ? Problem::unknownOption(o.command)
                                          : Problem::unknownCommand(o.command);

    // watch runs until stopped and prints as it goes: it has no JSON report.
    platform::cli::Grammar grammar{{Option{"--help", false, "-h"}}};
    if (o.command != "watch")
        grammar.options.push_back(Option{"--json"});
    // The grammar is built per command, so that it lists just the options that command reads
    // below. The `true` marks an option that takes a value.
    if (scans) {
        grammar.options.push_back(Option{"--include-folders"});
        grammar.options.push_back(Option{"--by", true});
    }
    if (o.command == "apply")
        grammar.options.push_back(Option{"--only", true});
    auto parsed = platform::cli::parse({arguments.begin() + 1, arguments.end()}, grammar);
    if (!parsed)
        return parsed.error();
    o.positional = std::move(parsed->positional);
    o.help = parsed->has("--help");
    o.json = parsed->has("--json");
    o.includeFolders = parsed->has("--include-folders");
    // Without --by the rule keeps its default, kind. A bad value is refused here even beside
    // --help, because help is looked at further down.
    if (const auto by = parsed->value("--by")) {
        const auto rule = ruleNamed(*by);
        if (!rule)
            return Problem::badValue("--by", *by, "应为 kind 或 month");
        o.rule = *rule;
    }
    o.only = parsed->values("--only");
    o.hasOnly = !o.only.empty();
    // Help leaves before the positional checks, so that "undo --help" is answered although it has
    // no batch id.
    if (o.help)
        return o;
    // The first surplus word is the one named: for "preview a b" the message is about b.
    if (scans && o.positional.size() > 1)
        return Problem::unexpectedArgument(o.positional[1]);
    if (o.command == "history" && !o.positional.empty())
        return Problem::unexpectedArgument(o.positional[0]);
    if (o.command == "undo") {
        if (o.positional.empty())
            return Problem{"undo 需要一个批次 ID。"};
        if (o.positional.size() > 1)
            return Problem::unexpectedArgument(o.positional[1]);
        // The id becomes a file name in the journal: only a UUID gets that far.
        const auto id = desktop::canonicalBatchId(o.positional[0]);
        if (!id)
            return Problem{"“" + platform::cli::shownArgument(o.positional[0]) + "”不是批次 ID。"};
        // The canonical form replaces what was typed, and undo passes this element to the
        // organizer as it stands.
        o.positional[0] = *id;
    }
    return o;
}

// ---- text helpers ----

// Columns a terminal gives the text: two for East Asian wide characters. A byte that
// begins no character counts one column (cells are repaired before they get here).
std::size_t displayWidth(std::string_view text) {
    // Read as unsigned bytes: a plain char of 0x80 or above may be negative and would widen to a
    // huge code point.
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        // A length of 0 marks a byte that begins no character. Its own value then serves as the
        // code point; at most 0xFF, it falls in none of the ranges below and counts one column.
        const std::size_t length = platform::utf8::charLength(data, text.size(), i);
        const std::uint32_t cp = length ? codePoint(text.substr(i, length)) : data[i];
        // Combining marks sit on the character before them and take no column: "e" followed by
        // U+0301 has width 1, while "名称" has width 4.
        const bool combining = cp >= 0x300 && cp < 0x370;
        const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                          (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                          (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                          (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
                          (cp >= 0x20000 && cp <= 0x3FFFD);
        width += combining ? 0 : wide ? 2 : 1;
        // The step is at least one byte, or the loop would stay on a malformed byte for good.
        i += length ? length : 1;
    }
    return width;
}

// Rows of cells, each column padded to its widest cell; the last column is not padded.
void printTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length; the list grows to the longest one seen so far, with new
        // columns starting at width 0.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], displayWidth(row[c]));
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // The subtraction cannot wrap below zero, because widths[c] is the maximum over these
            // same cells. Two spaces separate the columns: a cell of width 4 in a column of width
            // 10 is followed by 8.
            if (c + 1 < row.size())
                line.append(widths[c] - displayWidth(row[c]) + 2, ' ');
        }
        out << line << '\n';
    }
}

// A name as a table cell: shown(), and cut with "…" where it is wider than
// `maximumWidth` columns, so that one long name does not push the other columns away.
std::string cell(std::string_view name, std::size_t maximumWidth = 60) {
    // Working on whole pieces keeps a cut from falling inside a character or inside its escaped
    // form.
    const std::vector<std::string> pieces = shownCharacters(name);
    std::string out;
    std::size_t width = 0;
    for (const auto& piece : pieces)
        width += displayWidth(piece);
    // The full width is measured first, so a name of exactly `maximumWidth` columns is kept whole
    // and gets no "…".
    if (width <= maximumWidth) {
        for (const auto& piece : pieces)
            out += piece;
        return out;
    }
    width = 0;
    for (const auto& piece : pieces) {
        const std::size_t w = displayWidth(piece);
        // With a maximum of 60 and pieces two columns wide, 29 pieces fill 58 columns; the 30th
        // would need 58 + 2 + 1 = 61, so it is dropped and the cell ends at 59 columns.
        if (width + w + 1 > maximumWidth) // one column stays for the "…"
            break;
        out += piece;
        width += w;
    }
    return out + "…";
}

// "2024-03-05T00:53:20Z": the UTC time, whole seconds; clamped to the years -32767 to
// 32767, which the calendar types hold.
std::string isoTime(desktop::Timestamp t) {
    using namespace std::chrono;
    constexpr std::int64_t first = -1'096'193'779'200, last = 971'890'963'199;
    // Clamping comes before the calendar conversion, which has no specified result for days
    // outside the years it can hold.
    const sys_seconds time{seconds(std::clamp(t.unixSeconds(), first, last))};
    // floor rounds toward the past, where a plain cast would round toward 1970. One second before
    // the epoch thus becomes 1969-12-31 with 86399 seconds left, printed as 23:59:59, instead of a
    // negative clock.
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

// The shape shared by preview, apply and undo: an array of objects with name and reason. No issues
// give an empty array, not null, so a reader can loop over it without a test.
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

// A titled list of names, each with its reason; nothing when there are none.
void printIssues(std::ostream& out, const std::vector<desktop::OrganizationIssue>& issues,
                 std::string_view title = "未移动的项目\n") {
    if (issues.empty())
        return;
    out << title;
    for (const auto& issue : issues)
        out << "  " << shown(issue.name) << "：" << issue.reason << '\n';
}

// Entries the scan left in place, each with its reason.
void printSkipped(std::ostream& out, const std::vector<desktop::OrganizationIssue>& skipped) {
    printIssues(out, skipped, "\n跳过的项目\n");
}

// Category folders the scan could not look into, each by its own path.
void warnFolderIssues(std::ostream& err, const desktop::OrganizationPreview& p,
                      const CommandLineContext& c) {
    for (const auto& issue : p.folderIssues)
        err << "警告：" << shownPath(p.root + "/" + issue.name, c.homeFolder) << "："
            << shown(issue.reason) << '\n';
}

void printJson(std::ostream& out, const json::value& value) {
    out << desktop::writeInOrder(value) << '\n';
}

// Returns the status so that a caller can print the message and leave in one statement.
int fail(std::ostream& err, const desktop::Failure& failure) {
    err << failure.description() << '\n';
    return ExitStatus::failure;
}

// The organizer's own errors say what failed but not where: the message names the
// folder it concerns, the journal's for the journal's errors. Platform errors carry
// their path already, and a busy journal needs none.
int failIn(std::ostream& err, const desktop::Failure& failure, const std::string& folder,
           const CommandLineContext& c) {
    using Kind = desktop::OrganizerError::Kind;
    // Null when the failure is not the organizer's own, so it is tested before `kind` is read.
    const desktop::OrganizerError* own = failure.organizerError();
    if (!own || own->kind == Kind::busy || own->kind == Kind::alreadyRestored)
        return fail(err, failure);
    // A full journal, or a system error while opening it, has nothing to do with the folder being
    // organized; naming that folder would send the user to the wrong place.
    const bool journal =
        own->kind == Kind::journalFull ||
        (own->kind == Kind::system && own->operation == desktop::Operation::openJournal);
    const std::string shownFolder =
        shownPath(journal ? c.organizer.journalFolder().string() : folder, c.homeFolder);
    err << shownFolder << "：" << failure.description() << '\n';
    return ExitStatus::failure;
}

// A journal record that could not be brought up to date after the moves.
void warnUnsaved(std::ostream& err, const desktop::OrganizationResult& r, std::string_view after) {
    // This prints and nothing more: apply and undo test journalFailure themselves when they choose
    // the exit status.
    if (r.journalFailure)
        err << "警告：整理记录未能更新（" << shown(r.journalFailure->description()) << "）；"
            << after << '\n';
}

// ---- commands ----

int preview(const Options& o, const CommandLineContext& c, std::ostream& out, std::ostream& err) {
    const std::string folder = o.positional.empty() ? c.desktopFolder : o.positional[0];
    auto p = c.organizer.preview(folder, o.rule, o.includeFolders);
    if (!p)
        return failIn(err, p.error(), folder, c);
    // Warnings go to the error stream before either format is written, so standard output holds
    // just the report and stays parseable as JSON.
    warnFolderIssues(err, *p, c);
    // Skipped items do not change the status; a category folder that could not be looked into
    // does.
    const int status = p->folderIssues.empty() ? ExitStatus::success : ExitStatus::issues;
    if (o.json) {
        json::object doc;
        // A path is bytes and may not be valid UTF-8, which JSON text has to be, so it is repaired
        // first.
        doc["root"] = platform::utf8::repaired(p->root);
        doc["skipped"] = p->skipped;
        json::array items;
        for (const auto& item : p->items) {
            json::object i;
            i["name"] = item.name;
            i["group"] = item.group;
            // Items in conflict stay in the list and carry this flag; apply leaves them out, or
            // refuses them when --only names them.
            i["conflict"] = item.conflict;
            i["isDirectory"] = item.isDirectory;
            i["bytes"] = item.bytes;
            i["modified"] = isoTime(item.modified);
            items.push_back(std::move(i));
        }
        doc["items"] = std::move(items);
        doc["skippedItems"] = issuesJson(p->skippedItems);
        doc["folderIssues"] = issuesJson(p->folderIssues);
        printJson(out, doc);
        return status;
    }

    // A set counts each target category once, including one that holds nothing but conflicting
    // items.
    std::set<std::string> groups;
    std::int64_t movable = 0;
    bool anyConflict = false;
    for (const auto& item : p->items) {
        groups.insert(item.group);
        movable += item.conflict ? 0 : 1;
        anyConflict = anyConflict || item.conflict;
    }
    out << shownPath(p->root, c.homeFolder) << '\n';
    // Conflicting items are counted as skipped. With 2 skipped by the scan and 10 items of which 3
    // conflict, 7 are movable and the line shows 2 + 10 - 7 = 5.
    out << "待整理 " << movable << "　分类 " << groups.size() << "　跳过 "
        << p->skipped + std::int64_t(p->items.size()) - movable << '\n';
    // The test is on all items, not on movable ones: when each item conflicts, the table is still
    // printed with its marks.
    if (p->items.empty()) {
        out << "当前没有可整理的项目\n";
        printSkipped(out, p->skippedItems);
        return status;
    }
    std::vector<std::vector<std::string>> rows = {{"名称", "目标分类", "大小", "修改时间"}};
    for (const auto& item : p->items) {
        // The mark is added after cell() has cut the text, so a long group name cannot push it
        // off.
        rows.push_back({cell(item.name), cell(item.group) + (item.conflict ? " *" : ""),
                        item.isDirectory
                            ? "—"
                            : c.locale.byteCount(item.bytes, platform::ByteCountStyle::File),
                        c.locale.dayTitle(item.modified.instant(), "yyyy-MM-dd")});
    }
    out << '\n';
    printTable(out, rows);
    if (anyConflict)
        out << "\n* 目标已有同名项目，将保留当前文件\n";
    printSkipped(out, p->skippedItems);
    return status;
}

int apply(const Options& o, const CommandLineContext& c, std::ostream& out, std::ostream& err) {
    const std::string folder = o.positional.empty() ? c.desktopFolder : o.positional[0];
    // apply scans the folder anew, and both the names and the moves below come from this one
    // preview.
    auto p = c.organizer.preview(folder, o.rule, o.includeFolders);
    if (!p)
        return failIn(err, p.error(), folder, c);

    std::set<std::string> names;
    bool refused = false;
    if (o.hasOnly) {
        for (const auto& name : o.only) {
            // The comparison is on the item's own name, byte for byte; a name copied from the
            // table in escaped or shortened form does not match.
            const auto item = std::find_if(p->items.begin(), p->items.end(),
                                           [&](const auto& i) { return i.name == name; });
            if (item == p->items.end()) {
                // A refused name does not stop the others. With "--only a --only b" where b is not
                // listed, a is still handed to the organizer and the exit status is 3.
                err << shown(name) << "：不在可整理的项目中\n";
                refused = true;
            } else if (item->conflict) {
                err << shown(name) << "：目标已有同名项目，将保留当前文件\n";
                refused = true;
            } else {
                // A set, so a name given twice is passed on once.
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
    // Whenever a batch was recorded, what moved and the batch's id are shown, also
    // beside a failure: the id is what undoes it. A failure after the record came
    // before any move.
    const desktop::OrganizationResult result = r ? *r : desktop::OrganizationResult{};
    if (r || !batchId.empty()) {
        if (o.json) {
            json::object doc;
            // JSON null stands for "no batch recorded", so the key is present in each report.
            doc["batch"] = batchId.empty() ? json::value(nullptr) : json::value(batchId);
            doc["moved"] = result.moved;
            doc["issues"] = issuesJson(result.issues);
            if (result.journalFailure)
                doc["warning"] = platform::utf8::repaired(result.journalFailure->description());
            printJson(out, doc);
        } else {
            out << notice(result, "已移动") << '\n';
            if (!batchId.empty())
                out << "批次 " << batchId << '\n';
            printIssues(out, result.issues);
        }
    }
    // The error follows the report, so a recorded batch id has already been printed when the
    // command fails.
    if (!r)
        return failIn(err, r.error(), p->root, c);
    warnUnsaved(err, result, "已移动的项目仍可用此批次撤销。");
    // Three things turn a finished run into status 3: an item that did not move, a refused --only
    // name, and a record that could not be updated.
    return result.issues.empty() && !refused && !result.journalFailure ? ExitStatus::success
                                                                       : ExitStatus::issues;
}

int history(const Options& o, const CommandLineContext& c, std::ostream& out, std::ostream& err) {
    // Filled beside a successful result: damaged records lower the status to 3, but the readable
    // ones are still listed.
    std::vector<desktop::OrganizationIssue> unreadable;
    auto h = c.organizer.history(&unreadable);
    if (!h)
        return failIn(err, h.error(), c.organizer.journalFolder().string(), c);
    // A damaged record hides nothing else; each one is named on its own line.
    for (const auto& file : unreadable)
        err << "警告：无法读取整理记录 " << shown(file.name) << "：" << shown(file.reason) << '\n';
    const int status = unreadable.empty() ? ExitStatus::success : ExitStatus::issues;
    if (o.json) {
        json::array list;
        for (const auto& batch : *h) {
            json::object b;
            b["id"] = batch.id;
            b["createdAt"] = isoTime(batch.createdAt);
            b["root"] = platform::utf8::repaired(batch.root);
            b["count"] = batch.count();
            // The count may be absent; it is then null here and shown in the table as a batch that
            // can be restored, without a number.
            b["moved"] = batch.moved ? json::value(*batch.moved) : json::value(nullptr);
            b["isRestored"] = batch.isRestored;
            list.push_back(std::move(b));
        }
        printJson(out, list);
        return status;
    }
    if (h->empty()) {
        out << "还没有整理记录\n";
        return status;
    }
    std::vector<std::vector<std::string>> rows = {{"批次", "时间", "原文件夹", "状态"}};
    for (const auto& batch : *h) {
        const platform::Instant at = batch.createdAt.instant();
        // Restored is tested first, so an undone batch reads as undone whether or not its move
        // count is known.
        std::string state = batch.isRestored ? "已撤销"
                            : !batch.moved   ? "可恢复批次"
                                             : "已移动 " + std::to_string(*batch.moved) + " 项";
        rows.push_back({batch.id,
                        c.locale.dayTitle(at, "yyyy-MM-dd") + " " + c.locale.timeOfDay(at),
                        shownPath(batch.root, c.homeFolder), std::move(state)});
    }
    printTable(out, rows);
    return status;
}

int undo(const Options& o, const CommandLineContext& c, std::ostream& out, std::ostream& err) {
    // restore fills this with the batch's folder; the messages below need it, as undo is given an
    // id and no folder.
    std::string batchFolder;
    auto r = c.organizer.restore(o.positional[0], &batchFolder);
    if (!r) {
        // Before the record is read, only the journal's own errors are possible.
        return failIn(err, r.error(),
                      batchFolder.empty() ? c.organizer.journalFolder().string() : batchFolder, c);
    }
    if (o.json) {
        json::object doc;
        doc["moved"] = r->moved;
        doc["issues"] = issuesJson(r->issues);
        // Unlike issues, this key is left out when there is nothing to list.
        if (!r->keptFolders.empty()) {
            json::array kept;
            for (const auto& folder : r->keptFolders)
                kept.emplace_back(folder);
            doc["keptFolders"] = std::move(kept);
        }
        if (r->journalFailure)
            doc["warning"] = platform::utf8::repaired(r->journalFailure->description());
        printJson(out, doc);
    } else {
        out << notice(*r, "已恢复") << '\n';
        printIssues(out, r->issues);
        // Kept folders are named relative to the batch's folder, so the two are joined for
        // display.
        for (const auto& folder : r->keptFolders)
            out << "仍有内容，已保留：" << shownPath(batchFolder + "/" + folder, c.homeFolder)
                << '\n';
    }
    warnUnsaved(err, *r, "此批次仍显示为未撤销，再次撤销即可更新。");
    // Kept folders alone still count as success; they are reported but do not raise the status.
    return r->issues.empty() && !r->journalFailure ? ExitStatus::success : ExitStatus::issues;
}

} // namespace

// Goes to standard output for --help and to standard error for an empty command line, and is
// handed to the refusal of a bad one. Its options and exit codes have to be kept in step with the
// grammar in parse and with ExitStatus.
std::string usageText() {
    return "用法：\n"
           "  sorvane preview [FOLDER] [--by kind|month] [--include-folders] [--json]\n"
           "  sorvane apply [FOLDER] [--by kind|month] [--include-folders] [--only NAME]... "
           "[--json]\n"
           "  sorvane history [--json]\n"
           "  sorvane undo BATCH-ID [--json]\n"
           "  sorvane watch [FOLDER] [--by kind|month] [--include-folders]\n"
           "  sorvane --help | --version\n"
           "不带命令（或只带 -platform、-style 等 Qt 的窗口参数）时打开“桌面整理器”窗口。\n"
           "FOLDER 默认为桌面文件夹。\n"
           "preview 只列出将要移动的项目，不做任何改动。\n"
           "apply 立即把项目移入 FOLDER 里的“桌面分类”文件夹，不再确认；"
           "未给出 FOLDER 时整理的是桌面。\n"
           "每次 apply 记为一个批次：history 列出批次，undo 把一个批次的项目移回原处。\n"
           "watch 持续整理 FOLDER：新文件写完后才移动，一分钟内的移动记为一个批次；"
           "收到 SIGTERM 后停止。\n"
           "退出状态：0 成功，1 操作失败，2 命令行有误，3 已完成但有项目未能处理。\n";
}

int runCommandLine(const std::vector<std::string>& arguments, const CommandLineContext& context,
                   std::ostream& out, std::ostream& err) {
    if (arguments.empty()) {
        err << usageText();
        return ExitStatus::usage;
    }
    const auto parsed = parse(arguments);
    if (!parsed) {
        err << platform::cli::refusal("sorvane", parsed.error(), usageText());
        return ExitStatus::usage;
    }
    const Options& o = *parsed;
    // Help and version are answered before the home folder is checked, so both work where HOME is
    // not set.
    if (o.help) {
        out << usageText();
        return ExitStatus::success;
    }
    if (o.version) {
        out << kestrum::versionText("sorvane");
        return ExitStatus::success;
    }
    // Without a home folder the default folder and the journal would land at the root.
    if (context.homeFolder.empty()) {
        err << "找不到主文件夹：环境变量 HOME 未设置，无法确定桌面和整理记录的位置。\n";
        return ExitStatus::failure;
    }
    if (o.command == "preview")
        return preview(o, context, out, err);
    if (o.command == "apply")
        return apply(o, context, out, err);
    if (o.command == "history")
        return history(o, context, out, err);
    if (o.command == "watch")
        return runWatch(o.positional.empty() ? context.desktopFolder : o.positional[0], o.rule,
                        o.includeFolders, context, out, err);
    // Undo needs no test of its own, because parse lets just five command names through. A name
    // added there without a branch above would end up here and read a positional that may not
    // exist.
    return undo(o, context, out, err);
}

} // namespace sorvane
