// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/LinuxDesktopEntries.h"

#include "platform/FileIo.h"
#include "platform/UniqueFd.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

// Real desktop entries are a few kilobytes even with dozens of translations.
constexpr std::size_t maxEntryBytes = 1 << 20;

// An unset variable and an empty one look the same to the callers, which apply their defaults to
// both.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::vector<std::string> splitColon(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, ':'))
        if (!part.empty())
            out.push_back(part);
    return out;
}

std::string unescape(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            switch (v[++i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                // An unlisted escape loses its backslash, so "\\" gives one backslash and "\;" a
                // semicolon; a lone backslash at the end of the value is kept.
                out += v[i];
                break;
            }
        } else {
            out += v[i];
        }
    }
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // A carriage return is cut at the end only, which lets files with CRLF line ends parse like
    // the others.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The locale keys to try, most specific first: lang_COUNTRY@MODIFIER, lang_COUNTRY,
// lang@MODIFIER, lang (the freedesktop matching rules; the encoding is dropped).
std::vector<std::string> localeKeys(const std::string& name) {
    std::string lang = name, country, modifier;
    // The modifier is cut first, then the encoding, then the country, as each runs to the end of
    // what is left: "sr_RS.UTF-8@latin" gives sr_RS@latin, sr_RS, sr@latin and sr.
    if (auto at = lang.find('@'); at != std::string::npos) {
        modifier = lang.substr(at + 1);
        lang.erase(at);
    }
    if (auto dot = lang.find('.'); dot != std::string::npos)
        lang.erase(dot);
    if (auto us = lang.find('_'); us != std::string::npos) {
        country = lang.substr(us + 1);
        lang.erase(us);
    }
    std::vector<std::string> keys;
    // No keys means that parse() keeps the plain Name. "C.UTF-8" ends here too, its encoding being
    // gone by now.
    if (lang.empty() || lang == "C" || lang == "POSIX")
        return keys;
    if (!country.empty() && !modifier.empty())
        keys.push_back(lang + "_" + country + "@" + modifier);
    if (!country.empty())
        keys.push_back(lang + "_" + country);
    if (!modifier.empty())
        keys.push_back(lang + "@" + modifier);
    keys.push_back(lang);
    return keys;
}

// The program an Exec line runs: its first word, unquoted, skipping "env" and its
// VAR=value assignments.
std::string execProgram(std::string_view exec) {
    std::vector<std::string> words;
    std::string word;
    // `any` records that a word has begun even if it is still empty, so a quoted "" counts as a
    // word.
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size())
                word += exec[++i];
            else if (c == '"')
                quoted = false;
            else
                word += c;
        } else if (c == '"') {
            quoted = any = true;
        } else if (c == ' ' || c == '\t') {
            if (any || !word.empty())
                words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any || !word.empty())
        words.push_back(word);
    std::size_t i = 0;
    // For env LANG=C "/opt/My App/run" %U the words are env, LANG=C, /opt/My App/run and %U, and
    // the third is returned.
    if (i < words.size() && (words[i] == "env" || words[i] == "/usr/bin/env")) {
        ++i;
        while (i < words.size() && words[i].find('=') != std::string::npos)
            ++i;
    }
    // A line with no program left gives an empty string, which byExecutable() never matches.
    return i < words.size() ? words[i] : std::string();
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The lambda takes unsigned char because tolower() is undefined for negative values other than
    // EOF, which bytes above 127 can become where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::string baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

// Walks the text line by line, collects the keys of the main group and decides only at the end,
// since Type and Hidden may stand anywhere in the group. A NoDisplay entry is still returned, with
// its flag set. The ID and path are left for the constructor to fill in.
std::optional<DesktopEntry> LinuxDesktopEntries::parse(std::string_view text,
                                                       const std::string& localeName) {
    DesktopEntry e;
    bool inGroup = false, seenGroup = false, hidden = false;
    std::string type;
    std::string localizedName;
    std::size_t localizedRank = SIZE_MAX;
    const auto keys = localeKeys(localeName);

    std::size_t pos = 0;
    while (pos <= text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // Other groups, such as "[Desktop Action new-window]", have their own Name and Exec,
            // which would otherwise overwrite the application's.
            inGroup = line == "[Desktop Entry]";
            seenGroup = seenGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = trim(line.substr(0, eq));
        // Escapes are undone before execProgram() splits the value, so an Exec line passes two
        // layers: the file's escapes first, then the quoting.
        const std::string value = unescape(trim(line.substr(eq + 1)));
        if (key == "Name")
            e.name = value;
        else if (key.starts_with("Name[") && key.ends_with("]")) {
            const std::string loc(key.substr(5, key.size() - 6));
            // Only a more specific key than the one held can replace it, so the order of the lines
            // does not matter: for sr_RS, Name[sr] at rank 1 gives way to Name[sr_RS] at rank 0,
            // but not the reverse.
            for (std::size_t r = 0; r < keys.size() && r < localizedRank; ++r) {
                if (keys[r] == loc) {
                    localizedName = value;
                    localizedRank = r;
                }
            }
        } else if (key == "Icon")
            e.icon = value;
        else if (key == "Exec")
            e.exec = execProgram(value);
        else if (key == "StartupWMClass")
            e.startupWMClass = value;
        else if (key == "NoDisplay")
            e.noDisplay = value == "true";
        else if (key == "Hidden")
            hidden = value == "true";
        else if (key == "Type")
            type = value;
    }
    if (!seenGroup || hidden || type != "Application")
        return std::nullopt;
    // Applied after the loop so that a plain Name further down cannot replace the translation.
    if (localizedRank != SIZE_MAX)
        e.name = localizedName;
    // The name is shown as one line of text (in JSON, a table, a window): bytes that are
    // not UTF-8 are repaired and an escaped line break becomes a space.
    e.name = utf8::repaired(e.name);
    std::replace_if(
        e.name.begin(), e.name.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return e;
}

std::vector<std::string> LinuxDesktopEntries::dataDirs() {
    std::vector<std::string> dirs;
    std::string dataHome = env("XDG_DATA_HOME");
    if (dataHome.empty() && !env("HOME").empty())
        dataHome = env("HOME") + "/.local/share";
    if (!dataHome.empty())
        dirs.push_back(dataHome);
    std::string dataDirs = env("XDG_DATA_DIRS");
    if (dataDirs.empty())
        dataDirs = "/usr/local/share:/usr/share";
    for (auto& d : splitColon(dataDirs))
        dirs.push_back(d);
    return dirs;
}

bool LinuxDesktopEntries::installed(std::string_view id) {
    // The id comes from another program's message: it must not reach another folder.
    if (id.empty() || id.front() == '.' || id.find('/') != std::string_view::npos ||
        id.find('\0') != std::string_view::npos)
        return false;
    const std::string file = std::string(id) + ".desktop";
    for (const auto& dir : dataDirs()) {
        const std::string apps = dir + "/applications";
        const UniqueFd folder(::open(apps.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        // The flags are 0, so a symbolic link to a regular file counts as one. A folder that could
        // not be opened is passed over and the next one tried.
        if (folder.get() >= 0 && ::fstatat(folder.get(), file.c_str(), &st, 0) == 0 &&
            S_ISREG(st.st_mode))
            return true;
    }
    return false;
}

// LC_ALL outranks LC_MESSAGES, which outranks LANG; the first that is not empty is taken.
LinuxDesktopEntries::LinuxDesktopEntries() {
    const std::vector<std::string> dirs = dataDirs();
    std::string loc = env("LC_ALL");
    if (loc.empty())
        loc = env("LC_MESSAGES");
    if (loc.empty())
        loc = env("LANG");
    *this = LinuxDesktopEntries(dirs, loc);
}

// Builds the list that the lookups scan, in the order of `dataDirs` and by path within each, so
// that among equal matches the earliest folder's entry is found first.
LinuxDesktopEntries::LinuxDesktopEntries(const std::vector<std::string>& dataDirs,
                                         const std::string& localeName) {
    std::set<std::string> seen;
    for (const auto& dir : dataDirs) {
        const fs::path apps = fs::path(dir) / "applications";
        std::error_code ec;
        if (!fs::is_directory(apps, ec))
            continue;
        std::vector<fs::path> files;
        // An error ends the walk of this folder but keeps the files found before it.
        for (auto it = fs::recursive_directory_iterator(
                 apps, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->path().extension() == ".desktop" && it->is_regular_file(ec))
                files.push_back(it->path());
        }
        // The iterator's order is unspecified, and two files can share an ID: kde/foo.desktop and
        // kde-foo.desktop both give "kde-foo". Sorting makes the same one win each time.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::string id = file.lexically_relative(apps).replace_extension().string();
            std::replace(id.begin(), id.end(), '/', '-');
            // The first folder that has an ID decides it, even when that entry is hidden.
            if (!seen.insert(id).second)
                continue;
            // An unreadable entry, or one too large to be a launcher's, is skipped like a
            // malformed one; it still claims its ID.
            const auto text = readWholeFile(AT_FDCWD, file.c_str(), maxEntryBytes);
            if (!text)
                continue;
            if (auto entry = parse(*text, localeName)) {
                entry->id = id;
                entry->path = file.string();
                entries_.push_back(std::move(*entry));
            }
        }
    }
}

// Compares case-sensitively, unlike byWindowClass(). At most one entry can match, as the
// constructor's `seen` set lets each ID in once.
std::optional<DesktopEntry> LinuxDesktopEntries::byId(std::string_view id) const {
    for (const auto& e : entries_)
        if (e.id == id)
            return e;
    return std::nullopt;
}

std::optional<DesktopEntry> LinuxDesktopEntries::byWindowClass(std::string_view windowClass) const {
    if (windowClass.empty())
        return std::nullopt;
    const std::string wanted = lower(windowClass);
    // Every entry's StartupWMClass is tried before any ID, so an explicit claim in a later folder
    // beats an ID match in an earlier one.
    for (const auto& e : entries_)
        if (!e.startupWMClass.empty() && lower(e.startupWMClass) == wanted)
            return e;
    for (const auto& e : entries_) {
        const std::string id = lower(e.id);
        const auto dot = id.rfind('.');
        // The last dotted part of an ID is enough: "org.gnome.Nautilus" answers to "nautilus" as
        // well as to its whole ID.
        if (id == wanted || (dot != std::string::npos && id.substr(dot + 1) == wanted))
            return e;
    }
    return std::nullopt;
}

std::optional<DesktopEntry>
LinuxDesktopEntries::byExecutable(std::string_view executablePath) const {
    if (executablePath.empty())
        return std::nullopt;
    for (const auto& e : entries_)
        if (e.exec == executablePath)
            return e;
    const std::string base = baseName(executablePath);
    // Only an Exec without a folder is compared by file name: "firefox" matches /usr/bin/firefox,
    // while "/opt/firefox/firefox" names a different file and does not.
    for (const auto& e : entries_)
        if (!e.exec.empty() && e.exec.find('/') == std::string::npos && e.exec == base)
            return e;
    return std::nullopt;
}

// The copy includes the NoDisplay entries, so a caller that shows the list must check their flag.
std::vector<DesktopEntry> LinuxDesktopEntries::all() const {
    return entries_;
}

} // namespace platform
