// SPDX-License-Identifier: GPL-3.0-or-later
#include "organizer-core/RecentFiles.h"

#include "organizer-core/JournalRecords.h"
#include "platform/FileIo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace desktop {

namespace {

// A recently-used list is small; one far larger is no list of ours to rewrite.
constexpr std::size_t xbelLimit = std::size_t(64) << 20;
// Rounds of read, patch and replace when other programs keep changing the file.
constexpr int attempts = 5;

// Decodes in one pass and never rescans its output, so "&amp;lt;" becomes "&lt;" and not "<".
// Anything outside the table, such as a numeric reference, is copied through unchanged.
std::string xmlUnescaped(std::string_view text) {
    static const std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [entity, c] : entities) {
            if (text.substr(i).starts_with(entity)) {
                out += c;
                i += entity.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

// An apostrophe may stay as it is because the result goes between double quotes.
std::string xmlEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The new location of `path`, when it is a moved path or inside one.
std::optional<std::string> movedTo(const std::string& path, const std::vector<MovedPath>& moves) {
    // The first matching move wins, and its result is not matched against the other moves.
    for (const MovedPath& move : moves) {
        if (path == move.from)
            return move.to;
        // The slash test keeps a move of "/d/x" from catching "/d/xy". With a move to "/d/c/x",
        // "/d/x/y.txt" keeps its tail from index 4, "/y.txt", and becomes "/d/c/x/y.txt".
        if (path.size() > move.from.size() && path.starts_with(move.from) &&
            path[move.from.size()] == '/')
            return move.to + path.substr(move.from.size());
    }
    return std::nullopt;
}

// The file's URL as the desktop writes it: folderURL's encoding, without a folder's
// final slash.
std::string fileURL(const std::string& path) {
    std::string url = folderURL(path);
    if (url.size() > std::string_view("file:///").size())
        url.pop_back();
    return url;
}

// Identifies one state of the file: a replacement normally shows as another inode, a write in
// place as another time or size.
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    off_t size = 0;
    bool operator==(const Stamp& o) const {
        return device == o.device && inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && size == o.size;
    }
};

// Uses lstat so that a symbolic link is stamped itself, in line with the O_NOFOLLOW read. Two
// failed calls compare equal as nullopt.
std::optional<Stamp> stampOf(const std::string& path) {
    struct stat s {};
    if (::lstat(path.c_str(), &s) != 0)
        return std::nullopt;
    return Stamp{s.st_dev, s.st_ino, s.st_mtim, s.st_size};
}

} // namespace

std::string patchRecentFiles(std::string_view xbel, const std::vector<MovedPath>& moves,
                             std::size_t* rewritten) {
    constexpr std::string_view attribute = "href=\"";
    std::string out;
    out.reserve(xbel.size());
    std::size_t count = 0, at = 0;
    for (;;) {
        const std::size_t start = xbel.find(attribute, at);
        // npos is passed along these steps, so a missing attribute and a missing closing quote
        // both end the loop with the remaining text copied verbatim.
        const std::size_t valueStart =
            start == std::string_view::npos ? start : start + attribute.size();
        const std::size_t end =
            valueStart == std::string_view::npos ? valueStart : xbel.find('"', valueStart);
        if (end == std::string_view::npos) {
            out.append(xbel.substr(at));
            break;
        }
        // Copies everything since the last value, up to and including the opening quote.
        out.append(xbel.substr(at, valueStart - at));
        const std::string_view value = xbel.substr(valueStart, end - valueStart);
        // Order matters: the XML layer comes off before the URL is decoded, and goes back on last
        // when a new value is written. A value that yields no path is kept.
        const auto path = pathFromFileURL(xmlUnescaped(value));
        const auto target = path ? movedTo(*path, moves) : std::nullopt;
        if (target) {
            out += xmlEscaped(fileURL(*target));
            ++count;
        } else {
            // Untouched values keep their original bytes instead of being encoded anew, so only
            // moved entries differ.
            out.append(value);
        }
        // Resumes at the closing quote, which the next round copies along with the text that
        // follows.
        at = end;
    }
    if (rewritten)
        *rewritten = count;
    return out;
}

Expected<std::size_t> rewriteRecentFiles(const std::string& path,
                                         const std::vector<MovedPath>& moves,
                                         const platform::FileCalls& calls) {
    if (moves.empty())
        return std::size_t(0);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // The stamp must be taken before the read. A change between the two then makes the later
        // comparison fail and costs one more round; stamped after the read, that change would go
        // unnoticed and be overwritten.
        const auto before = stampOf(path);
        auto text = platform::readWholeFile(AT_FDCWD, path.c_str(), xbelLimit, O_NOFOLLOW);
        if (!text) {
            if (text.error() == ENOENT)
                return std::size_t(0);
            return platformError(path, text.error());
        }
        std::size_t count = 0;
        const std::string patched = patchRecentFiles(*text, moves, &count);
        // Without a match nothing is written, so the file keeps its inode and modification time.
        if (count == 0)
            return std::size_t(0);
        // Another program's save since the read would be lost by this replace: read
        // its version and patch that instead. Checked once the new text is on the disk,
        // right before it takes the file's place.
        const auto written =
            platform::writeFileAtomically(AT_FDCWD, path, patched, 0600, calls,
                                          [&] { return stampOf(path) == before ? 0 : EAGAIN; });
        // EAGAIN is what the check above reports for a changed stamp; the next round starts over
        // with a fresh stamp and text. Other errors end the call at once.
        if (!written && written.error() == EAGAIN)
            continue;
        if (!written)
            return platformError(path, written.error());
        return count;
    }
    // Reached only when every attempt met a change; the list was not replaced by this call.
    return platformError(path, EAGAIN);
}

} // namespace desktop
