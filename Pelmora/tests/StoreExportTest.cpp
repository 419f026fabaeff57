// SPDX-License-Identifier: GPL-3.0-or-later
// Export through the save dialog and copying to the clipboard.

#include "StoreWorld.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace pelmora;
using namespace storeworld;

namespace {

// A World whose store has already read two events. The clock stands at 10:00 on 15 November 2023,
// so d|1 is from today and d|2 from yesterday, and the today filter can tell them apart. The store
// is a member of the derived struct, so it goes before the fakes in World that it was built on.
struct ExportWorld : World {
    std::unique_ptr<NotifyStore> store;
    ExportWorld() {
        events.streams.events = {event("d|1", "com.apple.MobileSMS", local(2023, 11, 15, 9)),
                                 event("d|2", "com.a", local(2023, 11, 14, 9))};
        store = makeStore();
        store->pollOnce();
    }
};

} // namespace

TEST(StoreExport, WritesTheFilteredListAsItIsWhenTheDialogCloses) {
    ExportWorld w;
    // Opening the dialog only proposes a name and a type; nothing is written until close() hands
    // back a path.
    w.store->exportArchive(QStringLiteral("csv"));
    EXPECT_EQ(w.savePanel.proposedName, "pelmora-history.csv");
    EXPECT_EQ(w.savePanel.type.extension, "csv");
    // The filter changes while the dialog is open: today's events only.
    w.store->setTodayOnly(true);
    const std::string path = w.dir.str() + "/out.csv";
    w.savePanel.close(path);
    // The expected text is rendered from the list as it stands after closing, so a list captured
    // when the dialog opened, still holding d|2, would not match.
    EXPECT_EQ(fileContents(path),
              exportFormat::render(ExportFormat::csv, w.store->filteredRecords()));
    EXPECT_EQ(w.store->filteredRecords().size(), 1u);
    EXPECT_EQ(w.store->toast(), "已导出 1 条到 out.csv");
    EXPECT_FALSE(w.store->toastIsError());

    // JSON replaces an existing file.
    w.store->setTodayOnly(false);
    w.store->exportArchive(ExportFormat::json);
    EXPECT_EQ(w.savePanel.proposedName, "pelmora-history.json");
    // The same path is used again on purpose: the toast names the file from the chosen path, so it
    // says out.csv even for JSON.
    w.savePanel.close(path);
    EXPECT_EQ(fileContents(path),
              exportFormat::render(ExportFormat::json, w.store->filteredRecords()));
    EXPECT_EQ(w.store->toast(), "已导出 2 条到 out.csv");
}

// An export is for handing on: a new file is as readable as the umask allows, a replaced
// one keeps its mode. The archive stays the owner's alone.
TEST(StoreExport, ExportsFollowTheUmaskAndKeepAReplacedFilesMode) {
    struct Case {
        const char* what;
        mode_t umask;
        std::optional<mode_t> existing;
        mode_t expected;
    };
    // A new file gets 0666 less the umask: 0666 & ~027 is 0640. In the replacing rows a new file
    // would get another mode (0600, 0644 and 0644 in turn), so a pass means that the old mode was
    // kept.
    const Case cases[] = {
        {"new, umask 022", 022, std::nullopt, 0644},
        {"new, umask 027", 027, std::nullopt, 0640},
        {"replacing 0644, umask 077", 077, 0644, 0644},
        {"replacing 0666, umask 022", 022, 0666, 0666},
        {"replacing 0600, umask 022", 022, 0600, 0600},
    };
    const auto modeOf = [](const std::string& path) -> mode_t {
        struct stat st {};
        // The mask drops the file type bits. A file that cannot be examined gives mode_t(-1),
        // which equals none of the expected modes.
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExportWorld w;
        const std::string path = w.dir.str() + "/out.json";
        if (c.existing) {
            ASSERT_EQ(w.files.writeFileAtomically(path, "old"), 0);
            // chmod is not subject to the umask, so the old file has exactly the mode of the case.
            ASSERT_EQ(::chmod(path.c_str(), *c.existing), 0);
        }
        // The umask belongs to the whole process. No ASSERT may stand between here and its
        // restoration, since an early return would leave it set for later tests.
        const mode_t previous = ::umask(c.umask);
        w.store->exportArchive(ExportFormat::json);
        w.savePanel.close(path);
        w.store->shutdown(); // the archive is written under the same umask
        ::umask(previous);
        EXPECT_EQ(fileContents(path),
                  exportFormat::render(ExportFormat::json, w.store->filteredRecords()));
        EXPECT_EQ(modeOf(path), c.expected);
        EXPECT_EQ(modeOf(w.archivePath), mode_t(0600));
    }
}

TEST(StoreExport, CancelledOrOrphanedDialogsDoNothing) {
    ExportWorld w;
    w.store->exportArchive(ExportFormat::csv);
    w.savePanel.close(std::nullopt);
    EXPECT_EQ(w.store->toast(), std::nullopt);
    w.store->exportArchive(ExportFormat::csv);
    // An empty path counts as a cancel, just like no path at all.
    w.savePanel.close(std::string());
    EXPECT_EQ(w.store->toast(), std::nullopt);

    w.store->exportArchive(ExportFormat::csv);
    // The dialog outlives the store here, so its answer arrives with nobody left to write the
    // file.
    w.store.reset();
    w.savePanel.close(w.dir.str() + "/late.csv"); // the store is gone
    EXPECT_FALSE(w.files.exists(w.dir.str() + "/late.csv"));
}

TEST(StoreExport, AFolderThatCannotBeWrittenGivesAnErrorToast) {
    ExportWorld w;
    w.store->exportArchive(ExportFormat::json);
    w.savePanel.close(w.dir.str() + "/missing-folder/out.json");
    ASSERT_TRUE(w.store->toast());
    // rfind from position 0 can only match at the start, so this is a prefix test. The next check
    // asks for some reason after the prefix without fixing its wording.
    EXPECT_EQ(w.store->toast()->rfind("导出失败: ", 0), 0u);
    EXPECT_GT(w.store->toast()->size(), std::string("导出失败: ").size());
    EXPECT_TRUE(w.store->toastIsError());
    // 4199 ms and then 1 ms more bracket the end of the error toast at exactly 4200 ms.
    w.time.advance(milliseconds(4199));
    EXPECT_TRUE(w.store->toast());
    w.time.advance(milliseconds(1));
    EXPECT_FALSE(w.store->toast());
}

TEST(StoreExport, CopyingPutsPlainTextOnTheClipboard) {
    ExportWorld w;
    w.store->copyRecord(QStringLiteral("d|1"));
    // The event has no UUID, so the text ends after the name and the bundle ID.
    EXPECT_EQ(w.clipboard.content, "信息\ncom.apple.MobileSMS");
    EXPECT_EQ(w.store->toast(), "已复制事件信息");

    w.store->copyToClipboard(QStringLiteral("com.a"), QStringLiteral("已复制 Bundle ID"));
    EXPECT_EQ(w.clipboard.content, "com.a");
    EXPECT_EQ(w.store->toast(), "已复制 Bundle ID");
    EXPECT_FALSE(w.store->toastIsError());
}
