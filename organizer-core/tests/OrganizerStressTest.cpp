// SPDX-License-Identifier: GPL-3.0-or-later
// Nothing lost, nothing overwritten: apply and undo run over a few thousand files while
// an adversary thread creates, renames (only exclusively), replaces and deletes files in
// the same folders. Afterwards every file that the adversary did not delete exists
// exactly once with its own content, and every move and issue that the organizer
// reported agrees with what happened on disk.

#include "OrganizerWorld.h"

#include "platform/UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <thread>

using namespace desktop;
using namespace organizer_test;

namespace {

constexpr int fileCount = 3000;
constexpr auto timeBudget = std::chrono::milliseconds(2500);
constexpr int maxRounds = 6;
constexpr int opsPerRound = 400;
const char* const extensions[] = {"txt", "png", "mp4", "mp3", "zip", "pdf"};
const char* const baitGroup = "压缩包"; // a link in its place must never be followed

// "T12": a letter and a number (built by appending, which also keeps g++ 12's -O3
// string warnings quiet).
std::string numbered(char prefix, int n) {
    std::string text(1, prefix);
    text += std::to_string(n);
    return text;
}

std::string readTag(int dirFd, const std::string& name) {
    const platform::UniqueFd fd(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return {};
    char buffer[64];
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
}

bool createTagged(int dirFd, const std::string& name, const std::string& tag) {
    const platform::UniqueFd fd(
        openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    return fd && write(fd.get(), tag.data(), tag.size()) == ssize_t(tag.size());
}

struct Target {
    std::string name;
    std::string group;
};

// What the adversary did in one round, as far as the organizer's items are concerned.
struct Touches {
    std::set<std::pair<std::string, std::string>> places; // (group or "" for the root, name)
    std::set<std::string> tags;
    std::set<std::string> groups; // category folders moved away or replaced by a link
    bool touched(const OrganizationItem& item, const std::string& tag) const {
        return places.contains({"", item.name}) || places.contains({item.group, item.name}) ||
               tags.contains(tag) || groups.contains(item.group);
    }
};

class Adversary {
public:
    Adversary(const fs::path& root, const fs::path& trash, std::vector<Target> targets,
              std::uint64_t seed, int& tagCounter, std::set<std::string>& created,
              std::set<std::string>& deleted, bool plantLink, bool mayMoveCategory,
              const fs::path& bait)
        : root_(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          trash_(open(trash.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          targets_(std::move(targets)), random_(seed), tagCounter_(tagCounter), created_(created),
          deleted_(deleted), mayMoveCategory_(mayMoveCategory) {
        if (plantLink) {
            // Before the organizer makes that category folder: a link in its place.
            mkdirat(root_.get(), std::string(Organizer::outputName).c_str(), 0755);
            const auto output = openDir(root_.get(), std::string(Organizer::outputName));
            if (output && symlinkat(bait.c_str(), output.get(), baitGroup) == 0)
                touches.groups.insert(baitGroup);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Adversary() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    Touches touches;
    int operations = 0;

private:
    static platform::UniqueFd openDir(int parent, const std::string& name) {
        return platform::UniqueFd(
            openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    std::string newTag() { return numbered('A', tagCounter_++); }

    // The folder of `group` inside the output folder, made if need be; none when a link
    // or a file is in the way.
    platform::UniqueFd groupDir(const std::string& group) {
        const std::string output(Organizer::outputName);
        mkdirat(root_.get(), output.c_str(), 0755);
        const auto out = openDir(root_.get(), output);
        if (!out)
            return {};
        mkdirat(out.get(), group.c_str(), 0755);
        return openDir(out.get(), group);
    }

    // Deletes by moving into the trash first, so that the tag logged is the tag of the
    // object that was really removed, whatever raced for the name.
    void remove(int dir, const std::string& where, const std::string& name) {
        const std::string trashName = numbered('d', operations);
        if (renameat2(dir, name.c_str(), trash_.get(), trashName.c_str(), RENAME_NOREPLACE) != 0)
            return;
        touches.places.insert({where, name});
        struct stat s {};
        if (fstatat(trash_.get(), trashName.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(s.st_mode)) {
            const std::string tag = readTag(trash_.get(), trashName);
            deleted_.insert(tag);
            touches.tags.insert(tag);
            unlinkat(trash_.get(), trashName.c_str(), 0);
        } else {
            // Not one of the tagged files: put it back where nothing else can be hurt.
            renameat2(trash_.get(), trashName.c_str(), dir, name.c_str(), RENAME_NOREPLACE);
        }
    }

    void create(int dir, const std::string& where, const std::string& name) {
        const std::string tag = newTag();
        if (createTagged(dir, name, tag)) {
            created_.insert(tag);
            touches.places.insert({where, name});
        }
    }

    void step() {
        const Target& t = targets_[random_() % targets_.size()];
        const int choice = int(random_() % 100);
        if (choice < 10) { // a new file the organizer has not seen
            create(root_.get(), "", "adv-" + std::to_string(tagCounter_));
            return;
        }
        if (choice < 28) { // delete the item wherever it is
            remove(root_.get(), "", t.name);
            return;
        }
        if (choice < 44) { // replace it under the same name
            remove(root_.get(), "", t.name);
            create(root_.get(), "", t.name);
            return;
        }
        if (choice < 56) { // rename it away in the organized folder
            const std::string to = t.name + ".r" + std::to_string(operations);
            if (renameat2(root_.get(), t.name.c_str(), root_.get(), to.c_str(), RENAME_NOREPLACE) ==
                0) {
                touches.places.insert({"", t.name});
                touches.tags.insert(readTag(root_.get(), to));
            }
            return;
        }
        if (choice < 60) { // occupy the name in the organized folder (blocks an undo)
            create(root_.get(), "", t.name);
            return;
        }
        const platform::UniqueFd groupFd = groupDir(t.group);
        if (!groupFd)
            return;
        const int group = groupFd.get();
        if (choice < 74) { // occupy the name in the category folder (blocks an apply)
            create(group, t.group, t.name);
        } else if (choice < 84) { // delete it from the category folder
            remove(group, t.group, t.name);
        } else if (choice < 94) { // the user moves it back by hand
            if (renameat2(group, t.name.c_str(), root_.get(), t.name.c_str(), RENAME_NOREPLACE) ==
                0) {
                touches.places.insert({t.group, t.name});
                touches.places.insert({"", t.name});
                touches.tags.insert(readTag(root_.get(), t.name));
            }
        } else if (choice < 99) { // rename it inside the category folder
            const std::string to = t.name + ".c" + std::to_string(operations);
            if (renameat2(group, t.name.c_str(), group, to.c_str(), RENAME_NOREPLACE) == 0) {
                touches.places.insert({t.group, t.name});
                touches.tags.insert(readTag(group, to));
            }
        } else if (mayMoveCategory_ && touches.groups.empty()) { // move a whole category away
            const auto output = openDir(root_.get(), std::string(Organizer::outputName));
            const std::string to = "category-moved-" + std::to_string(operations);
            if (output && renameat2(output.get(), t.group.c_str(), root_.get(), to.c_str(),
                                    RENAME_NOREPLACE) == 0)
                touches.groups.insert(t.group);
        }
    }

    void run() {
        while (!stop_ && operations < opsPerRound) {
            step();
            ++operations;
            std::this_thread::sleep_for(std::chrono::microseconds(150));
        }
    }

    platform::UniqueFd root_, trash_;
    std::vector<Target> targets_;
    std::mt19937_64 random_;
    int& tagCounter_;
    std::set<std::string>& created_;
    std::set<std::string>& deleted_;
    bool mayMoveCategory_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Every tag in the tree (links are not followed), with how often it occurs.
std::map<std::string, int> tagsOnDisk(const fs::path& top, const fs::path& skip) {
    std::map<std::string, int> tags;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && !it->is_symlink())
            ++tags[readText(it->path())];
    }
    return tags;
}

std::string tagAt(const fs::path& p) {
    return fs::is_regular_file(fs::symlink_status(p)) ? readText(p) : std::string();
}

} // namespace

TEST(OrganizerStress, NothingLostNothingOverwrittenUnderAnAdversary) {
    World w;
    const fs::path trash = w.dir.make("trash");
    const fs::path bait = w.dir.make("bait");
    for (int i = 0; i < fileCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%04d.%s", i, extensions[i % std::size(extensions)]);
        w.write(name, numbered('T', i));
    }
    std::set<std::string> created, deleted;
    for (int i = 0; i < fileCount; ++i)
        created.insert(numbered('T', i));
    int tagCounter = 0;

    const std::string changedItem =
        OrganizerError::of(OrganizerError::Kind::changedItem).description();
    const std::string missingItem =
        OrganizerError::of(OrganizerError::Kind::missingItem).description();
    const std::string occupied =
        OrganizerError::of(OrganizerError::Kind::destinationExists).description();
    // The item vanished between its identity check and its rename.
    const std::string vanished = OrganizerError::system(Operation::moveFile, ENOENT).description();

    const auto started = std::chrono::steady_clock::now();
    int rounds = 0, applyIssues = 0, restoreIssues = 0, untouchedChecked = 0;
    // A loaded machine gets through fewer rounds in the time budget; the run goes on past
    // it until the adversary has caused issues both ways, so that the run is adversarial.
    while (rounds < 2 ||
           (rounds < maxRounds && (std::chrono::steady_clock::now() - started < timeBudget ||
                                   applyIssues == 0 || restoreIssues == 0))) {
        SCOPED_TRACE("round " + std::to_string(rounds));
        w.time.advance(std::chrono::seconds(1)); // so that history lists this batch first
        const auto preview = w.scan();
        std::map<std::string, std::string> tagOf; // item name → tag, before anything runs
        std::vector<Target> targets;
        std::set<std::string> names;
        for (const auto& item : preview.items) {
            tagOf[item.name] = tagAt(w.folder / item.name);
            targets.push_back({item.name, item.group});
            if (!item.conflict)
                names.insert(item.name);
        }
        // Files stranded in moved-away category folders leave later rounds fewer items.
        ASSERT_GT(names.size(), std::size_t(fileCount / 4));

        Adversary adversary(w.folder, trash, targets, 1000 + rounds, tagCounter, created, deleted,
                            rounds == 0, rounds == 1, bait);
        auto applied = w.organizer.apply(preview, names);
        ASSERT_TRUE(applied) << applied.error().description();
        std::map<std::string, std::string> afterApply; // where untouched items must be
        for (const auto& item : preview.items)
            afterApply[item.name] = tagAt(w.output() / item.group / item.name);
        auto history = w.organizer.history();
        ASSERT_TRUE(history) << history.error().description();
        const MoveBatch batch = history->front();
        auto restored = w.organizer.restore(batch.id);
        ASSERT_TRUE(restored) << restored.error().description();
        std::map<std::string, std::string> afterRestore;
        for (const auto& item : preview.items)
            afterRestore[item.name] = tagAt(w.folder / item.name);
        adversary.stop();
        const Touches& touches = adversary.touches;

        // The batch holds exactly what moved; with the issues, that is the selection.
        ASSERT_EQ(batch.count(), std::size_t(applied->moved));
        EXPECT_EQ(batch.moved, applied->moved);
        EXPECT_EQ(std::size_t(applied->moved) + applied->issues.size(), names.size());

        std::map<std::string, std::string> applyIssue, restoreIssue;
        for (const auto& issue : applied->issues)
            EXPECT_TRUE(applyIssue.emplace(issue.name, issue.reason).second) << issue.name;
        for (const auto& issue : restored->issues)
            EXPECT_TRUE(restoreIssue.emplace(issue.name, issue.reason).second) << issue.name;
        std::set<std::string> inBatch;
        for (const auto& item : batch.items)
            inBatch.insert(item.name);
        std::int64_t restorable = 0;
        for (const auto& item : preview.items) {
            if (!names.contains(item.name))
                continue;
            EXPECT_NE(inBatch.contains(item.name), applyIssue.contains(item.name)) << item.name;
            const std::string& tag = tagOf[item.name];
            const bool touched = touches.touched(item, tag);
            if (!touched) {
                // Nothing interfered: moved out, then back, each without an issue.
                ++untouchedChecked;
                EXPECT_FALSE(applyIssue.contains(item.name))
                    << item.name << ": " << applyIssue[item.name];
                EXPECT_FALSE(restoreIssue.contains(item.name)) << item.name;
                EXPECT_EQ(afterApply[item.name], tag) << item.name;
                EXPECT_EQ(afterRestore[item.name], tag) << item.name;
            }
            if (auto found = applyIssue.find(item.name); found != applyIssue.end()) {
                EXPECT_TRUE(touched) << item.name << " has an unexplained issue: " << found->second;
                if (!touches.groups.contains(item.group)) {
                    EXPECT_TRUE(found->second == changedItem || found->second == occupied ||
                                found->second == vanished)
                        << item.name << ": " << found->second;
                }
            } else {
                ++restorable;
            }
            if (auto found = restoreIssue.find(item.name); found != restoreIssue.end()) {
                EXPECT_TRUE(touched) << item.name << " has an unexplained issue: " << found->second;
                if (!touches.groups.contains(item.group)) {
                    EXPECT_TRUE(found->second == missingItem || found->second == occupied ||
                                found->second == vanished)
                        << item.name << ": " << found->second;
                }
            }
        }
        EXPECT_LE(restored->moved, restorable);
        applyIssues += int(applied->issues.size());
        restoreIssues += int(restored->issues.size());

        // The whole tree: every tag that was not deleted exactly once, nothing else.
        const auto onDisk = tagsOnDisk(w.dir.path(), w.journal);
        std::size_t live = 0;
        for (const auto& tag : created) {
            const auto found = onDisk.find(tag);
            const int copies = found == onDisk.end() ? 0 : found->second;
            if (deleted.contains(tag)) {
                EXPECT_EQ(copies, 0) << tag << " was deleted";
            } else {
                EXPECT_EQ(copies, 1) << tag;
                ++live;
            }
        }
        std::size_t files = 0;
        for (const auto& [tag, copies] : onDisk)
            files += std::size_t(copies);
        EXPECT_EQ(files, live) << "a file with unknown content appeared";
        EXPECT_TRUE(namesIn(bait).empty()) << "a link in a category folder's place was followed";
        EXPECT_TRUE(namesIn(trash).empty());
        // A link in a category folder's place ends every scan that needs that category;
        // the next rounds go on without it.
        if (fs::is_symlink(w.output() / baitGroup))
            fs::remove(w.output() / baitGroup);
        ++rounds;
    }
    // The run must have been adversarial and must still have checked clean items.
    EXPECT_GT(applyIssues, 0);
    EXPECT_GT(restoreIssues, 0);
    EXPECT_GT(untouchedChecked, fileCount);
    RecordProperty("rounds", rounds);
    RecordProperty("applyIssues", applyIssues);
    RecordProperty("restoreIssues", restoreIssues);
    RecordProperty("untouchedChecked", untouchedChecked);
}
