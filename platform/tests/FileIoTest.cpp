// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileIo.h"
#include "platform/UniqueFd.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::readWholeFile;
using platform::writeFileAtomically;

namespace {

// Exercises reading a whole file and replacing a file atomically, mostly on real files in
// temporary folders. Names are resolved against a folder descriptor that the test opens first, or
// against AT_FDCWD when a full path is given. The write tests hand the writer a FailingCalls
// object, which forwards to the real system calls or fails one chosen step, and then look at the
// folder to see what was left behind. Failures are compared as errno values, with fileTooLarge for
// a file over the limit.
platform::UniqueFd openFolder(const fs::path& path) {
    return platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Reads through a plain stream, so that the checks on the writer do not lean on readWholeFile. A
// file that cannot be opened gives an empty string.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sorted because directory_iterator gives entries in no set order. A temporary left behind by the
// writer would show up here as an extra name.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(ReadWholeFile, ReadsWholeFilesAndRefusesWhatIsNoRegularFile) {
    testsupport::TempDir dir;
    // The length is spelled out because a string built from the literal alone would end at the NUL
    // byte and hold just "x".
    dir.write("a", std::string("x\0y", 3));
    dir.write("empty", "");
    fs::create_directory(dir.path() / "folder");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    fs::create_symlink("a", dir.path() / "link");
    const auto folder = openFolder(dir.path());

    auto a = readWholeFile(folder.get(), "a", 100);
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, std::string("x\0y", 3));
    // A limit of 0 still accepts an empty file.
    EXPECT_EQ(readWholeFile(folder.get(), "empty", 0).value(), "");
    EXPECT_EQ(readWholeFile(folder.get(), "missing", 100).error(), ENOENT);
    EXPECT_EQ(readWholeFile(folder.get(), "folder", 100).error(), EISDIR);
    // A pipe nobody writes to is refused at once, not waited on.
    EXPECT_EQ(readWholeFile(folder.get(), "pipe", 100).error(), EINVAL);
    EXPECT_EQ(readWholeFile(folder.get(), "link", 100).value(), std::string("x\0y", 3));
    // The fourth argument adds flags to the open: with O_NOFOLLOW a link as the last part of the
    // path fails with ELOOP instead of being followed.
    EXPECT_EQ(readWholeFile(folder.get(), "link", 100, O_NOFOLLOW).error(), ELOOP);
    EXPECT_EQ(readWholeFile(AT_FDCWD, (dir.path() / "a").c_str(), 100).value().size(), 3u);
}

TEST(ReadWholeFile, AFileOverTheLimitIsAnOrdinaryFailureWithoutAllocating) {
    testsupport::TempDir dir;
    dir.write("small", "12345");
    // 40 GB that take no room: reading it would end the process if it were allocated.
    const fs::path sparse = dir.path() / "sparse";
    {
        // ftruncate sets the length without writing data, and the inner scope closes the
        // descriptor before the file is read.
        platform::UniqueFd fd(::open(sparse.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd);
        // 40 * 2^30 bytes. The cast has to come before the shift, since 40 << 30 does not fit an
        // int.
        ASSERT_EQ(::ftruncate(fd.get(), off_t(40) << 30), 0);
    }
    const auto folder = openFolder(dir.path());
    // The limit is the largest size accepted: five bytes pass with 5 and fail with 4.
    EXPECT_EQ(readWholeFile(folder.get(), "small", 5).value(), "12345");
    EXPECT_EQ(readWholeFile(folder.get(), "small", 4).error(), platform::fileTooLarge);
    EXPECT_EQ(readWholeFile(folder.get(), "sparse", 64 << 20).error(), platform::fileTooLarge);
}

TEST(ReadWholeFile, ReadsPseudoFilesThatReportNoSize) {
    const auto folder = openFolder("/proc/self");
    // Files under /proc report a size of 0 although they have content, so this kind of read has to
    // go on until the end of the file instead of relying on the size.
    const auto stat = readWholeFile(folder.get(), "stat", 4096, 0, platform::ReadKind::Pseudo);
    ASSERT_TRUE(stat) << stat.error();
    // The first field of stat, up to the first space, is the process id.
    EXPECT_EQ(stat->substr(0, stat->find(' ')), std::to_string(::getpid()));
    EXPECT_EQ(stat->back(), '\n');
    // The environment is larger than a page: the reader grows past its first buffer, and
    // stops at the limit.
    const auto environ =
        readWholeFile(folder.get(), "environ", 1 << 20, 0, platform::ReadKind::Pseudo);
    ASSERT_TRUE(environ);
    EXPECT_EQ(*environ, contentOf("/proc/self/environ"));
    // Guards the size() - 1 below: for an empty environment the unsigned subtraction would wrap
    // round to a huge limit.
    ASSERT_GT(environ->size(), 1u);
    // One byte too few must be an error, not a text cut short.
    EXPECT_EQ(
        readWholeFile(folder.get(), "environ", environ->size() - 1, 0, platform::ReadKind::Pseudo)
            .error(),
        platform::fileTooLarge);
}

namespace {

// Fails one chosen step of the writer, and records which folder was synced.
struct FailingCalls : platform::FileCalls {
    enum class Step { None, Open, Write, ShortWrite, Fsync, Rename, FolderFsync } failing;
    // The counters are mutable because the overridden calls are const.
    mutable int fsyncs = 0;
    mutable int writes = 0;
    explicit FailingCalls(Step step) : failing(step) {}

    int openat(int dirFd, const char* path, int flags, mode_t mode) const override {
        // Only an open that creates a file is failed; an open without O_CREAT still goes through.
        if (failing == Step::Open && (flags & O_CREAT))
            return errno = EACCES, -1;
        return FileCalls::openat(dirFd, path, flags, mode);
    }
    ssize_t write(int fd, const void* bytes, std::size_t count) const override {
        if (failing == Step::Write)
            return errno = ENOSPC, -1;
        // The first call really writes at most two bytes and returns that count, and later calls
        // fail. The writer therefore has to carry on after a short write and then deal with the
        // error.
        if (failing == Step::ShortWrite) // the disk fills up after two bytes
            return writes++ == 0 ? FileCalls::write(fd, bytes, std::min<std::size_t>(count, 2))
                                 : (errno = ENOSPC, -1);
        return FileCalls::write(fd, bytes, count);
    }
    int fsync(int fd) const override {
        ++fsyncs;
        // The file is synced before the rename and the folder after it, so the count alone tells
        // which of the two this call is for.
        if (failing == Step::Fsync && fsyncs == 1)
            return errno = EIO, -1;
        if (failing == Step::FolderFsync && fsyncs == 2)
            return errno = EIO, -1;
        return FileCalls::fsync(fd);
    }
    int renameat(int a, const char* from, int b, const char* to) const override {
        if (failing == Step::Rename)
            return errno = EXDEV, -1;
        return FileCalls::renameat(a, from, b, to);
    }
};

} // namespace

TEST(WriteFileAtomically, ReplacesTheFileAndSyncsBothFileAndFolder) {
    testsupport::TempDir dir;
    dir.write("history.json", "old");
    const auto folder = openFolder(dir.path());
    FailingCalls calls(FailingCalls::Step::None);
    ASSERT_TRUE(writeFileAtomically(folder.get(), "history.json", "new", 0600, calls));
    EXPECT_EQ(contentOf(dir.path() / "history.json"), "new");
    // One sync for the file's data and one for the folder's entry; without the second, a crash
    // could undo the rename.
    EXPECT_EQ(calls.fsyncs, 2);
    // The mask leaves out the set-id and sticky bits, so just the nine permission bits are
    // compared with 0600.
    EXPECT_EQ(fs::status(dir.path() / "history.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"history.json"});

    // A path works as well as a folder and a name.
    ASSERT_TRUE(writeFileAtomically(AT_FDCWD, (dir.path() / "b.json").string(), "b"));
    EXPECT_EQ(contentOf(dir.path() / "b.json"), "b");
    // An empty name is refused with EISDIR, and a missing parent folder gives ENOENT: the writer
    // does not create it.
    EXPECT_EQ(writeFileAtomically(folder.get(), "", "x").error(), EISDIR);
    EXPECT_EQ(writeFileAtomically(AT_FDCWD, (dir.path() / "none/c").string(), "x").error(), ENOENT);
}

TEST(WriteFileAtomically, AFailedStepLeavesTheOldFileAndNoTemporary) {
    using Step = FailingCalls::Step;
    const std::pair<Step, int> steps[] = {{Step::Open, EACCES},
                                          {Step::Write, ENOSPC},
                                          {Step::ShortWrite, ENOSPC},
                                          {Step::Fsync, EIO},
                                          {Step::Rename, EXDEV}};
    // Each step gets a fresh folder, so a leftover from one cannot be mistaken for another's.
    for (const auto& [step, error] : steps) {
        testsupport::TempDir dir;
        dir.write("journal.json", "old");
        const auto folder = openFolder(dir.path());
        // The text must be longer than the two bytes that ShortWrite lets through, or that step
        // would never reach its ENOSPC.
        const auto result = writeFileAtomically(folder.get(), "journal.json", "a longer new text",
                                                0600, FailingCalls(step));
        ASSERT_FALSE(result) << int(step);
        EXPECT_EQ(result.error(), error) << int(step);
        EXPECT_EQ(contentOf(dir.path() / "journal.json"), "old") << int(step);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"journal.json"}) << int(step);
    }
    // The folder's sync comes after the rename: the new text is in place, and the caller
    // still learns that it may not survive a crash.
    testsupport::TempDir dir;
    const auto folder = openFolder(dir.path());
    const auto result = writeFileAtomically(folder.get(), "journal.json", "new", 0600,
                                            FailingCalls(Step::FolderFsync));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), EIO);
    EXPECT_EQ(contentOf(dir.path() / "journal.json"), "new");
}
