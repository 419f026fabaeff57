// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/LinuxControlGroups.h"

#include "platform/FileIo.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// cpu.stat holds a handful of lines; cgroup.procs one line per process of the group.
constexpr std::size_t cpuStatLimit = 4096;
// At eight bytes a line, a seven-digit pid and its newline, this has room for 524,288 processes.
constexpr std::size_t procsLimit = 4 * 1024 * 1024;

// Gives what follows `prefix` on the first line that begins with it, as a view into `text`. A
// missing line and one that ends right after the prefix both give an empty view.
std::string_view lineAfter(std::string_view text, std::string_view prefix) {
    for (std::size_t at = 0; at < text.size();) {
        const auto eol = text.find('\n', at);
        const std::string_view line =
            text.substr(at, eol == std::string_view::npos ? std::string_view::npos : eol - at);
        if (line.starts_with(prefix))
            return line.substr(prefix.size());
        if (eol == std::string_view::npos)
            break;
        at = eol + 1;
    }
    return {};
}

// mountinfo writes a space, tab, newline or backslash in a path as \ and three octal digits.
std::string unescapeMountPath(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound asks for three more characters, so a backslash too near the end of the text is
        // copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size()) {
            int value = 0;
            bool octal = true;
            for (std::size_t k = 1; k <= 3; ++k) {
                if (text[i + k] < '0' || text[i + k] > '7') {
                    octal = false;
                    break;
                }
                // For "\040" the value goes 0, 4, 32, which is a space.
                value = value * 8 + (text[i + k] - '0');
            }
            if (octal) {
                out += char(value);
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace

// An empty root, which unifiedRoot() gives when there is no mount, leaves the descriptor unset,
// and open() then answers ENOTSUP.
LinuxControlGroups::LinuxControlGroups(const std::string& root) {
    if (!root.empty())
        rootFd_.reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::string LinuxControlGroups::unifiedRoot(std::string_view mountinfo) {
    while (!mountinfo.empty()) {
        const auto eol = mountinfo.find('\n');
        std::string_view line = mountinfo.substr(0, eol);
        mountinfo.remove_prefix(eol == std::string_view::npos ? mountinfo.size() : eol + 1);
        // id parent major:minor root mountpoint options [optional…] - type source super
        const auto separator = line.find(" - ");
        // The number of optional fields varies, so the type is found from the separator and not by
        // counting from the start of the line.
        if (separator == std::string_view::npos)
            continue;
        std::string_view type = line.substr(separator + 3);
        type = type.substr(0, type.find(' '));
        if (type != "cgroup2")
            continue;
        std::string_view fields = line.substr(0, separator);
        // Dropping four fields of "36 25 0:30 / /sys/fs/cgroup rw" leaves "/sys/fs/cgroup rw",
        // whose first word is the mountpoint.
        for (int skip = 0; skip < 4; ++skip) {
            const auto space = fields.find(' ');
            if (space == std::string_view::npos)
                return {};
            fields.remove_prefix(space + 1);
        }
        return unescapeMountPath(fields.substr(0, fields.find(' ')));
    }
    return {};
}

std::optional<std::string> LinuxControlGroups::groupOf(std::string_view cgroupFile) {
    if (cgroupFile.starts_with("0::")) {
        const std::string_view rest = cgroupFile.substr(3);
        return std::string(rest.substr(0, rest.find('\n')));
    }
    // The newline ties the match to the start of a line; without it, "10::" would match too. The
    // first line has none before it, hence the separate test above.
    const auto at = cgroupFile.find("\n0::");
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view rest = cgroupFile.substr(at + 4);
    return std::string(rest.substr(0, rest.find('\n')));
}

UniqueFd LinuxControlGroups::open(std::string_view group, int* error) const {
    const auto fail = [&](int e) {
        if (error)
            *error = e;
        return UniqueFd();
    };
    if (!rootFd_)
        return fail(ENOTSUP);
    if (group.empty() || group.front() != '/')
        return fail(EINVAL);
    // Opening "." gives the walk a descriptor of its own to close and replace, so rootFd_ stays
    // open for later calls. The group "/" has no steps and ends here.
    UniqueFd dir(::openat(rootFd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    group.remove_prefix(1);
    while (dir && !group.empty()) {
        const auto slash = group.find('/');
        const std::string_view step = group.substr(0, slash);
        group.remove_prefix(slash == std::string_view::npos ? group.size() : slash + 1);
        if (step.empty() || step == "." || step == ".." || step.size() > 255)
            return fail(EINVAL);
        const std::string name(step);
        // The new folder is opened before reset() closes its parent, whose descriptor the call
        // still needs. A failure leaves `dir` invalid, which ends the loop.
        dir.reset(
            ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!dir)
        return fail(errno);
    return dir;
}

std::optional<std::uint64_t> LinuxControlGroups::cpuMicroseconds(std::string_view group) const {
    const UniqueFd dir = open(group);
    if (!dir)
        return std::nullopt;
    const auto text =
        readWholeFile(dir.get(), "cpu.stat", cpuStatLimit, O_NOFOLLOW, ReadKind::Pseudo);
    if (!text)
        return std::nullopt;
    const std::string_view value = lineAfter(*text, "usage_usec ");
    std::uint64_t usec = 0;
    const auto r = std::from_chars(value.data(), value.data() + value.size(), usec);
    if (value.empty() || r.ec != std::errc())
        return std::nullopt;
    return usec;
}

// An empty file gives an empty list, while nullopt means that the group or its file could not be
// read or did not parse as numbers.
std::optional<std::vector<std::int32_t>>
LinuxControlGroups::processes(std::string_view group) const {
    const UniqueFd dir = open(group);
    if (!dir)
        return std::nullopt;
    const auto text =
        readWholeFile(dir.get(), "cgroup.procs", procsLimit, O_NOFOLLOW, ReadKind::Pseudo);
    if (!text)
        return std::nullopt;
    std::vector<std::int32_t> pids;
    const char* at = text->data();
    const char* end = at + text->size();
    while (at < end) {
        std::int32_t pid = 0;
        const auto r = std::from_chars(at, end, pid);
        if (r.ec != std::errc())
            return std::nullopt;
        pids.push_back(pid);
        at = r.ptr;
        // from_chars does not skip white space, so the newline must be passed here: "12\n345\n"
        // yields 12, then parsing resumes at 345.
        while (at < end && *at == '\n')
            ++at;
    }
    return pids;
}

// Writing "1" to cgroup.kill makes the kernel send SIGKILL to the processes of the group and of
// the groups below it, so no pids are listed and one forked meanwhile is not missed.
int LinuxControlGroups::kill(std::string_view group) const {
    int error = 0;
    const UniqueFd dir = open(group, &error);
    if (!dir)
        return error;
    const UniqueFd file(::openat(dir.get(), "cgroup.kill", O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file)
        return errno;
    if (::write(file.get(), "1", 1) != 1)
        return errno;
    return 0;
}

} // namespace platform
