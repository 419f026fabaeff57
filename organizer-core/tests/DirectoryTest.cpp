// SPDX-License-Identifier: GPL-3.0-or-later
#include "organizer-core/Directory.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace desktop;
namespace fs = std::filesystem;

namespace {

// Runs Directory against real temporary folders and compares what it reports with what the file
// system shows afterwards. The tests open a parent folder first, then look up, create or move
// children by name through it. Expected failures are built here from an operation and an errno
// code and compared as description text, so a wrong code or a wrong operation both fail the test.
// Two tests need special conditions: one replaces statx to force an error, one drops root
// privileges in another process.
std::string systemText(std::string_view operation, int code) {
    return OrganizerError::system(operation, code).description();
}

// Throws because ASSERT macros need a function returning void; the exception still fails the
// calling test.
Directory openOrFail(const fs::path& p) {
    auto d = Directory::open(p.string());
    if (!d)
        throw std::runtime_error(d.error().description());
    return std::move(d).value();
}

std::string contentOf(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(Directory, NameCheck) {
    using namespace std::string_literals;
    // The s suffix keeps embedded NULs: "a\0b"s has three characters, while a plain C string would
    // end after "a" and pass as a valid name.
    for (const std::string& bad : {""s, "."s, ".."s, "a/b"s, "/"s, "a\0b"s, "\0"s})
        EXPECT_TRUE(Directory::validate(bad).error().is(OrganizerError::Kind::invalidPath));
    // Only "." and ".." are special to Linux, so three dots are an ordinary name, and so is one
    // with a backslash.
    for (const std::string& good : {"a b.txt"s, ".hidden"s, "..."s, "文档"s, "a\\b"s, "ü"s})
        EXPECT_TRUE(Directory::validate(good)) << good;
}

TEST(Directory, ChildFoldersAreOpenedWithoutFollowingAnything) {
    testsupport::TempDir tmp;
    fs::create_directory(tmp.path() / "real");
    fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "link");
    tmp.write("file", "x");
    const Directory parent = openOrFail(tmp.path());

    auto real = parent.openChild("real");
    ASSERT_TRUE(real && real->has_value());
    struct stat s {};
    ASSERT_EQ(stat((tmp.path() / "real").c_str(), &s), 0);
    EXPECT_EQ((*real)->identity().inode, s.st_ino);
    // The device number is packed as major << 20 | minor, so device 8:1 becomes 8388608 + 1 =
    // 8388609.
    EXPECT_EQ((*real)->identity().device, std::int32_t(major(s.st_dev) << 20 | minor(s.st_dev)));
    EXPECT_NE((*real)->identity().birthSeconds, 0) << "this file system keeps birth times";

    // A missing child is a success holding an empty optional. Callers therefore test twice: first
    // for an error, then for presence.
    auto absent = parent.openChild("missing");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->has_value());

    // Linux answers O_NOFOLLOW | O_DIRECTORY on a link with ENOTDIR, not ELOOP: what
    // matters is that the link is refused and never taken as absent.
    const std::pair<const char*, int> refused[] = {{"link", ENOTDIR}, {"file", ENOTDIR}};
    for (const auto& [name, code] : refused) {
        auto child = parent.openChild(name);
        ASSERT_FALSE(child) << name;
        EXPECT_EQ(child.error().description(), systemText(Operation::openFolder, code)) << name;
    }
    // The name check answers here, hence invalidPath and not a system error from an attempted
    // open.
    EXPECT_TRUE(parent.openChild("..").error().is(OrganizerError::Kind::invalidPath));
    // The organized folder itself is refused when its last component is a link.
    EXPECT_EQ(Directory::open((tmp.path() / "link").string()).error().description(),
              systemText(Operation::openFolder, ENOTDIR));
}

TEST(Directory, StatusReadsTheEntryItself) {
    testsupport::TempDir tmp;
    tmp.write("file", "12345");
    fs::create_symlink(tmp.path() / "file", tmp.path() / "link");
    const Directory parent = openOrFail(tmp.path());

    auto file = parent.status("file");
    ASSERT_TRUE(file && file->has_value());
    EXPECT_EQ((*file)->type, EntryStatus::Type::regular);
    EXPECT_EQ((*file)->bytes, 5);
    auto link = parent.status("link");
    ASSERT_TRUE(link && link->has_value());
    EXPECT_EQ((*link)->type, EntryStatus::Type::symbolicLink);
    // The link has an inode of its own, so an equal identity would mean that status had followed
    // it to the file.
    EXPECT_NE((*link)->identity, (*file)->identity);
    auto gone = parent.status("gone");
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->has_value());
    EXPECT_EQ(parent.status("file/x").error().description(), "文件名不适用于此操作。");
}

// makeChild accepts a name that is already taken, even by a plain file, so its success does not
// prove that a folder is there. The openChild that follows is what finds out.
TEST(Directory, MakingAChildJudgesNothingTheOpenDoes) {
    testsupport::TempDir tmp;
    const Directory parent = openOrFail(tmp.path());
    ASSERT_TRUE(parent.makeChild("new"));
    ASSERT_TRUE(parent.makeChild("new")); // existing folder: fine
    EXPECT_TRUE(fs::is_directory(tmp.path() / "new"));

    tmp.write("plain", "keep");
    ASSERT_TRUE(parent.makeChild("plain"));
    EXPECT_EQ(parent.openChild("plain").error().description(),
              systemText(Operation::openFolder, ENOTDIR));
    EXPECT_EQ(contentOf(tmp.path() / "plain"), "keep");
}

TEST(Directory, MoveNeverReplacesAnything) {
    testsupport::TempDir tmp;
    fs::create_directory(tmp.path() / "to");
    const Directory from = openOrFail(tmp.path());
    const Directory to = openOrFail(tmp.path() / "to");

    tmp.write("a", "source");
    tmp.write("to/a", "target");
    fs::create_directory(tmp.path() / "to" / "b");
    tmp.write("b", "source b");
    // A dangling link leads nowhere, so a check that follows links would call the name free. The
    // move must still treat it as taken.
    fs::create_symlink("/nowhere", tmp.path() / "to" / "c");
    tmp.write("c", "source c");
    for (const char* name : {"a", "b", "c"}) {
        auto moved = from.moveChild(name, to);
        ASSERT_FALSE(moved) << name;
        EXPECT_TRUE(moved.error().is(OrganizerError::Kind::destinationExists)) << name;
    }
    EXPECT_EQ(contentOf(tmp.path() / "a"), "source");
    EXPECT_EQ(contentOf(tmp.path() / "to" / "a"), "target");
    EXPECT_TRUE(fs::is_directory(tmp.path() / "to" / "b"));
    // is_symlink looks at the link itself; fs::exists would report false here even with the link
    // intact.
    EXPECT_TRUE(fs::is_symlink(tmp.path() / "to" / "c"));
    EXPECT_EQ(contentOf(tmp.path() / "c"), "source c");

    tmp.write("d", "d");
    ASSERT_TRUE(from.moveChild("d", to));
    EXPECT_EQ(contentOf(tmp.path() / "to" / "d"), "d");
    EXPECT_FALSE(fs::exists(tmp.path() / "d"));
    // By now the source is gone and to/d exists. The missing source is what gets reported, not
    // destinationExists.
    EXPECT_EQ(from.moveChild("d", to).error().description(),
              systemText(Operation::moveFile, ENOENT));
}

TEST(Directory, RecreatedFolderHasAnotherIdentity) {
    testsupport::TempDir tmp;
    const fs::path folder = tmp.make("f");
    const FileIdentity before = openOrFail(folder).identity();
    EXPECT_EQ(openOrFail(folder).identity(), before);
    fs::rename(folder, tmp.path() / "old"); // keeps the inode busy, as a moved folder would
    fs::create_directory(folder);
    EXPECT_NE(openOrFail(folder).identity(), before);
}

TEST(Directory, FailedWrapLeavesNoDescriptorOpen) {
    // wrap takes the result of an open call as it is, so for -1 it reports the errno it finds.
    // Nothing may run between setting errno and the call.
    errno = EMFILE;
    EXPECT_EQ(Directory::wrap(-1).error().description(), systemText(Operation::openFolder, EMFILE));

    struct FailingStatus : SystemCalls {
        // Mutable because the overridden statx is const and still has to record the descriptor it
        // was given.
        mutable int seenFd = -1;
        int statx(int dirfd, const char*, int, struct ::statx*) const override {
            seenFd = dirfd;
            errno = EIO;
            return -1;
        }
    } calls;
    testsupport::TempDir tmp;
    // Opened by hand so that the test knows the descriptor's number and can ask about it after
    // wrap has failed.
    const int fd = ::open(tmp.str().c_str(), Directory::openFlags);
    ASSERT_GE(fd, 0);
    auto wrapped = Directory::wrap(fd, calls);
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error().description(), systemText(Operation::readFolder, EIO));
    EXPECT_EQ(calls.seenFd, fd);
    // F_GETFD on a closed descriptor fails with EBADF. This must come before anything that opens a
    // file, since the kernel would hand out the same number again.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor must be closed";
    EXPECT_EQ(errno, EBADF);
}

TEST(Directory, PermissionDeniedIsASystemFailure) {
    // Root passes permission checks on folders, so the refusal has to be provoked under another
    // user, and only root can switch to one.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the body as another user than the files' owner";
    testsupport::TempDir tmp;
    // The other user must be able to reach the parent, or the open of "locked" would never be
    // tried.
    chmod(tmp.path().c_str(), 0755);
    const fs::path locked = tmp.make("locked");
    chmod(locked.c_str(), 0700);
    const std::string expected = systemText(Operation::openFolder, EACCES);
    // The exit status carries the outcome: 3 when the parent did not open, 1 when the locked
    // folder did, 2 for a wrong error text, 0 for the expected one.
    const auto result = testsupport::runUnprivileged([&] {
        auto parent = Directory::open(tmp.str());
        if (!parent)
            return 3;
        auto child = parent->openChild("locked");
        if (child)
            return 1;
        return child.error().description() == expected ? 0 : 2;
    });
    ASSERT_NE(result.exitStatus, 125) << "cannot drop privileges";
    EXPECT_EQ(result.exitStatus, 0);
}
