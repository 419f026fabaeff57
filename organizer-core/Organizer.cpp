// SPDX-License-Identifier: GPL-3.0-or-later
#include "organizer-core/Organizer.h"

#include "organizer-core/Directory.h"
#include "organizer-core/JournalRecords.h"
#include "organizer-core/RecentFiles.h"
#include "organizer-core/StayRules.h"
#include "platform/FileIo.h"
#include "platform/UniqueFd.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

namespace desktop {

namespace fs = std::filesystem;
using Kind = OrganizerError::Kind;

namespace {

// The folder's ".hidden" list; a missing, unreadable or oversized list hides nothing.
std::set<std::string> hiddenNames(int dirFd) {
    std::set<std::string> names;
    const auto text =
        platform::readWholeFile(dirFd, ".hidden", Organizer::hiddenListLimit, O_NOFOLLOW);
    if (!text)
        return names;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (!line.empty())
            names.emplace(line);
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return names;
}

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The batch id of a journal file name: "<ID>.json" with the id in canonical upper case,
// the only names the journal writes; none for any other name.
std::optional<std::string> batchIdOfFileName(std::string_view name) {
    constexpr std::string_view extension = ".json";
    if (!name.ends_with(extension))
        return std::nullopt;
    const std::string_view idText = name.substr(0, name.size() - extension.size());
    auto id = canonicalBatchId(idText);
    if (!id || *id != idText)
        return std::nullopt;
    return id;
}

// Whether `name` is the atomic writer's temporary for a batch file,
// ".<ID>.json.<8 of 0-9 a-z>.tmp", and nothing else that merely looks alike.
bool isOwnTemporaryName(std::string_view name) {
    constexpr std::size_t batchNameLength = 36 + 5; // "<ID>.json"
    constexpr std::size_t suffixLength = 8;
    constexpr std::string_view extension = ".tmp";
    if (name.size() != 1 + batchNameLength + 1 + suffixLength + extension.size() ||
        name[0] != '.' || name[1 + batchNameLength] != '.' || !name.ends_with(extension))
        return false;
    if (!batchIdOfFileName(name.substr(1, batchNameLength)))
        return false;
    for (char c : name.substr(1 + batchNameLength + 1, suffixLength)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

// `bytes` rounded up to whole blocks, as the file system allocates them.
std::uint64_t inBlocks(std::uint64_t bytes, std::uint64_t blockSize) {
    return blockSize == 0 ? bytes : (bytes + blockSize - 1) / blockSize * blockSize;
}

// Where an item of the organized folder `root` lies inside its category folder.
std::string categoryPath(const std::string& root, const OrganizationItem& item) {
    return root + "/" + std::string(Organizer::outputName) + "/" + item.group + "/" + item.name;
}

// The category folders met in one scan or undo, each opened once: an open handle, or
// none when the folder is absent.
class CategoryFolders {
public:
    explicit CategoryFolders(Directory output) : output_(std::move(output)) {}

    const Directory& output() const { return output_; }

    Expected<const std::optional<Directory>*> open(const std::string& group) {
        auto found = folders_.find(group);
        if (found == folders_.end()) {
            auto category = output_.openChild(group);
            if (!category)
                return category.error();
            found = folders_.emplace(group, std::move(category).value()).first;
        }
        return &found->second;
    }

private:
    Directory output_;
    std::map<std::string, std::optional<Directory>, std::less<>> folders_;
};

} // namespace

std::string resolvedFolderPath(const std::string& folder) {
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(folder), ec);
    if (ec)
        absolute = fs::path(folder);
    char resolved[PATH_MAX];
    if (::realpath(absolute.c_str(), resolved))
        return resolved;
    std::string normal = absolute.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

Expected<std::vector<ListedEntry>> listEntries(int dirFd, const std::string& pathForErrors) {
    // A second open file description of the same folder object, so that listing does
    // not move the handle's own position and the path is not looked up again.
    platform::UniqueFd listFd(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listFd)
        return platformError(pathForErrors, errno);
    const std::unique_ptr<DIR, CloseDir> dir(::fdopendir(listFd.get()));
    if (!dir)
        return platformError(pathForErrors, errno);
    (void)listFd.release(); // the stream owns it now
    const std::set<std::string> hidden = hiddenNames(dirFd);
    std::vector<ListedEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                return platformError(pathForErrors, errno);
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const bool listedHidden = hidden.contains(name);
        entries.push_back({std::move(name), listedHidden});
    }
    return entries;
}

bool isPackageName(std::string_view name) {
    return lowercased(name).ends_with(".app");
}

Organizer::Organizer(fs::path journalFolder, OrganizerServices services)
    : journalFolder_(std::move(journalFolder)), services_(services) {}

fs::path Organizer::batchPath(std::string_view id) const {
    return journalFolder_ / (std::string(id) + ".json");
}

Expected<OrganizationPreview> Organizer::preview(const std::string& folder, FolderRule rule,
                                                 bool includeFolders) const {
    OrganizationPreview preview;
    preview.root = resolvedFolderPath(folder);
    auto root = Directory::open(preview.root, services_.calls);
    if (!root)
        return root.error();
    preview.identity = root->identity();

    auto entries = listEntries(root->fd(), preview.root);
    if (!entries)
        return entries.error();
    std::set<std::string, std::less<>> allNames;
    for (const ListedEntry& entry : *entries)
        allNames.insert(entry.name);
    const SiblingTest exists = [&](std::string_view name) { return allNames.contains(name); };

    // A folder the scan cannot look into is named once, with its path, and its items
    // are offered all the same: the apply reports each one that cannot move there.
    std::set<std::string> namedFolders;
    auto folderIssue = [&](std::string path, const Failure& failure) {
        if (namedFolders.insert(path).second)
            preview.folderIssues.push_back({std::move(path), failure.description()});
    };
    std::optional<CategoryFolders> categories;
    if (auto output = root->openChild(outputName); !output)
        folderIssue(std::string(outputName), output.error());
    else if (output->has_value())
        categories.emplace(std::move(**output));

    const GroupingContext grouping{services_.fileTypes, services_.locale};
    preview.items.reserve(entries->size());
    auto skip = [&](std::string name, std::string_view reason) {
        ++preview.skipped;
        preview.skippedItems.push_back({std::move(name), std::string(reason)});
    };
    for (const ListedEntry& listed : *entries) {
        const std::string& name = listed.name;
        if (name == outputName)
            continue;
        // Linux names are bytes; one that is not UTF-8 cannot be recorded in the
        // journal, so it is never offered (and is listed repaired).
        if (!platform::utf8::isValid(name)) {
            skip(platform::utf8::repaired(name), StayReason::undecodableName);
            continue;
        }
        if (const auto reason = stayReason(name, listed.listedHidden, exists)) {
            skip(name, *reason);
            continue;
        }
        auto status = root->status(name);
        if (!status)
            return status.error();
        if (!status->has_value()) {
            skip(name, StayReason::vanished);
            continue;
        }
        const EntryStatus& entry = **status;
        if (entry.identity.device != preview.identity.device) {
            skip(name, StayReason::otherDevice);
            continue;
        }
        const bool isDirectory = entry.type == EntryStatus::Type::directory;
        if (isDirectory && (!includeFolders || isPackageName(name))) {
            skip(name, includeFolders ? StayReason::package : StayReason::folder);
            continue;
        }
        if (!isDirectory && entry.type != EntryStatus::Type::regular) {
            skip(name, entry.type == EntryStatus::Type::symbolicLink ? StayReason::link
                                                                     : StayReason::special);
            continue;
        }

        OrganizationItem item;
        item.name = name;
        item.modified = entry.modified;
        item.group = rule.group(name, isDirectory, item.modified, grouping);
        item.bytes = entry.bytes;
        item.isDirectory = isDirectory;
        item.identity = entry.identity;
        if (categories) {
            const std::string folderPath = std::string(outputName) + "/" + item.group;
            auto category = categories->open(item.group);
            if (!category) {
                folderIssue(folderPath, category.error());
            } else if (const std::optional<Directory>& folder = **category) {
                auto existing = folder->status(name);
                if (!existing)
                    folderIssue(folderPath, existing.error());
                else
                    item.conflict = existing->has_value();
            }
        }
        preview.items.push_back(std::move(item));
    }

    std::vector<std::string> names;
    names.reserve(preview.items.size());
    for (const auto& item : preview.items)
        names.push_back(item.name);
    const std::vector<std::size_t> order = services_.locale.standardOrder(names);
    std::vector<OrganizationItem> sorted;
    sorted.reserve(order.size());
    for (std::size_t index : order)
        sorted.push_back(std::move(preview.items[index]));
    preview.items = std::move(sorted);
    return preview;
}

Expected<OrganizationResult> Organizer::apply(const OrganizationPreview& preview,
                                              const std::set<std::string>& names,
                                              std::string* batchId) const {
    std::string id;
    auto result = applyBatch(preview, names, id, false);
    if (batchId && !id.empty())
        *batchId = id;
    return result;
}

Expected<OrganizationResult> Organizer::applyJoining(const OrganizationPreview& preview,
                                                     const std::set<std::string>& names,
                                                     std::string& batchId) const {
    return applyBatch(preview, names, batchId, true);
}

Expected<OrganizationResult> Organizer::applyBatch(const OrganizationPreview& preview,
                                                   const std::set<std::string>& names,
                                                   std::string& batchId, bool join) const {
    std::vector<OrganizationItem> selection;
    for (const auto& item : preview.items) {
        if (!item.conflict && names.contains(item.name))
            selection.push_back(item);
    }
    if (selection.empty())
        return OrganizationResult{};

    return withJournalLock<OrganizationResult>([&]() -> Expected<OrganizationResult> {
        auto root = Directory::open(preview.root, services_.calls);
        if (!root)
            return root.error();
        if (root->identity() != preview.identity)
            return OrganizerError::of(Kind::changedFolder);

        // A batch to join must still describe this very folder and be open; otherwise
        // (undone meanwhile, damaged, removed) the moves start a batch of their own.
        MoveBatch batch;
        bool joined = false;
        if (join && canonicalBatchId(batchId) == batchId) {
            auto earlier = load(batchPath(batchId), batchId);
            joined = earlier && !earlier->isRestored && earlier->root == preview.root &&
                     earlier->identity == root->identity();
            if (joined)
                batch = std::move(earlier).value();
        }
        if (!joined) {
            batch.id = newBatchId();
            batch.createdAt = Timestamp::fromInstant(services_.clock.now());
            batch.root = preview.root;
            batch.identity = root->identity();
            batch.watched = join;
        }
        const std::int64_t movedBefore = batch.moved.value_or(0);
        std::vector<OrganizationItem> movedItems = std::move(batch.items);
        const std::size_t earlierItems = movedItems.size();
        batch.items = movedItems;
        batch.items.insert(batch.items.end(), selection.begin(), selection.end());
        batch.moved.reset();
        if (auto room = checkJournalRoom(batch); !room)
            return room.error();
        // Recorded before anything moves, so that every move can be undone.
        if (auto saved = save(batch); !saved)
            return saved.error();
        batchId = batch.id;

        auto noteMade = [&](std::string path) {
            if (std::find(batch.createdFolders.begin(), batch.createdFolders.end(), path) ==
                batch.createdFolders.end())
                batch.createdFolders.push_back(std::move(path));
        };
        auto made = root->makeChild(outputName);
        if (!made)
            return made.error();
        if (*made)
            noteMade(std::string(outputName));
        auto opened = root->openChild(outputName);
        if (!opened)
            return opened.error();
        if (!opened->has_value())
            return OrganizerError::of(Kind::changedFolder);
        const Directory& output = **opened;

        OrganizationResult result;
        std::map<std::string, Directory, std::less<>> categories;
        auto moveOne = [&](const OrganizationItem& item) -> Expected<void> {
            auto status = root->status(item.name);
            if (!status)
                return status.error();
            if (!status->has_value() || (*status)->identity != item.identity)
                return OrganizerError::of(Kind::changedItem);
            auto found = categories.find(item.group);
            if (found == categories.end()) {
                auto madeCategory = output.makeChild(item.group);
                if (!madeCategory)
                    return madeCategory.error();
                auto category = output.openChild(item.group);
                if (!category)
                    return category.error();
                if (!category->has_value())
                    return OrganizerError::of(Kind::changedFolder);
                if (*madeCategory)
                    noteMade(std::string(outputName) + "/" + item.group);
                found = categories.emplace(item.group, std::move(**category)).first;
            }
            return root->moveChild(item.name, found->second);
        };
        std::vector<MovedPath> paths;
        for (std::size_t i = earlierItems; i < batch.items.size(); ++i) {
            OrganizationItem& item = batch.items[i];
            if (auto moved = moveOne(item); moved) {
                ++result.moved;
                paths.push_back({batch.root + "/" + item.name, categoryPath(batch.root, item)});
                movedItems.push_back(std::move(item));
            } else {
                result.issues.push_back({item.name, moved.error().description()});
            }
        }

        // Items left in place are not part of what an undo has to bring back.
        batch.items = std::move(movedItems);
        batch.moved = movedBefore + result.moved;
        // The moves have happened either way; a failed save leaves the first record,
        // which still undoes them, so it is reported with the result, not instead of it.
        if (auto saved = save(batch); !saved)
            result.journalFailure = saved.error();
        keepRecentFiles(paths);
        return result;
    });
}

namespace {

// After a complete undo, the folders the batch made go again when they are empty, the
// category folders before the output folder that holds them. A folder that holds
// something (the user's, or a later batch's) stays and is named; one that is gone or
// was replaced is none of the batch's business any more.
void removeMadeFolders(const Directory& root, CategoryFolders& categories,
                       const std::vector<std::string>& made, std::vector<std::string>& kept) {
    const std::string prefix = std::string(Organizer::outputName) + "/";
    for (auto path = made.rbegin(); path != made.rend(); ++path) {
        Expected<Directory::Removal> removal = Directory::Removal::absent;
        if (*path == Organizer::outputName) {
            removal = root.removeEmptyChild(Organizer::outputName, categories.output().identity());
        } else if (path->starts_with(prefix)) {
            const std::string group = path->substr(prefix.size());
            auto folder = categories.open(group);
            if (!folder || !**folder)
                continue;
            removal = categories.output().removeEmptyChild(group, (**folder)->identity());
        }
        // The output folder that stays because of a category folder named already is
        // not named again.
        const bool keptInside = *path == Organizer::outputName && !kept.empty();
        if ((!removal || *removal == Directory::Removal::notEmpty) && !keptInside)
            kept.push_back(*path);
    }
}

} // namespace

Expected<OrganizationResult> Organizer::restore(std::string_view idText,
                                                std::string* batchFolder) const {
    const std::optional<std::string> id = canonicalBatchId(idText);
    if (!id)
        return OrganizerError::of(Kind::invalidPath);

    return withJournalLock<OrganizationResult>([&]() -> Expected<OrganizationResult> {
        auto loaded = load(batchPath(*id), *id);
        if (!loaded) {
            const PlatformError* error = loaded.error().platformError();
            if (error && error->code == ENOENT)
                return PlatformError{"找不到批次 " + *id + "。", ENOENT};
            return loaded.error();
        }
        MoveBatch& batch = *loaded;
        if (batchFolder)
            *batchFolder = batch.root;
        if (batch.isRestored)
            return OrganizerError::of(Kind::alreadyRestored);

        auto root = Directory::open(batch.root, services_.calls);
        if (!root)
            return root.error();
        if (root->identity() != batch.identity)
            return OrganizerError::of(Kind::changedFolder);
        auto output = root->openChild(outputName);
        if (!output)
            return output.error();

        OrganizationResult result;
        std::optional<CategoryFolders> categories;
        if (output->has_value())
            categories.emplace(std::move(**output));
        // Returns whether the item moved back; an item already in place is no issue.
        auto restoreOne = [&](const OrganizationItem& item) -> Expected<bool> {
            if (auto valid = Directory::validate(item.name); !valid)
                return valid.error();
            auto inRoot = root->status(item.name);
            if (!inRoot)
                return inRoot.error();
            if (inRoot->has_value() && (*inRoot)->identity == item.identity)
                return false; // already back
            const bool occupied = inRoot->has_value();
            if (!categories)
                return OrganizerError::of(Kind::missingItem);
            auto folder = categories->open(item.group);
            if (!folder)
                return folder.error();
            if (!**folder)
                return OrganizerError::of(Kind::missingItem);
            const Directory& category = ***folder;
            auto inCategory = category.status(item.name);
            if (!inCategory)
                return inCategory.error();
            if (!inCategory->has_value() || (*inCategory)->identity != item.identity)
                return OrganizerError::of(Kind::missingItem);
            if (occupied)
                return OrganizerError::of(Kind::destinationExists);
            if (auto moved = category.moveChild(item.name, *root); !moved)
                return moved.error();
            return true;
        };
        std::vector<MovedPath> paths;
        for (const auto& item : batch.items) {
            auto restored = restoreOne(item);
            if (!restored) {
                result.issues.push_back({item.name, restored.error().description()});
            } else if (*restored) {
                ++result.moved;
                paths.push_back({categoryPath(batch.root, item), batch.root + "/" + item.name});
            }
        }
        keepRecentFiles(paths);

        // With any issue the batch stays open, so that it can be undone again later.
        // A failed save leaves it open too: the items are back, and the next undo finds
        // them in place and closes it.
        if (result.issues.empty()) {
            if (categories)
                removeMadeFolders(*root, *categories, batch.createdFolders, result.keptFolders);
            batch.isRestored = true;
            if (auto saved = save(batch); !saved)
                result.journalFailure = saved.error();
        }
        return result;
    });
}

Expected<std::vector<MoveBatch>>
Organizer::history(std::vector<OrganizationIssue>* unreadable) const {
    return withJournalLock<std::vector<MoveBatch>>([&]() -> Expected<std::vector<MoveBatch>> {
        std::vector<std::string> names;
        std::error_code ec;
        fs::directory_iterator it(journalFolder_, ec);
        if (ec)
            return platformError(journalFolder_.string(), ec.value());
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            std::string name = it->path().filename().string();
            // Only what the journal itself writes is read: a copy a file manager made, a
            // link or a folder is no batch, whatever its name, and leaves the rest alone.
            if (!batchIdOfFileName(name))
                continue;
            std::error_code statusError;
            if (it->symlink_status(statusError).type() != fs::file_type::regular)
                continue;
            names.push_back(std::move(name));
        }
        if (ec)
            return platformError(journalFolder_.string(), ec.value());
        // A fixed order first, so that batches of equal times always list alike.
        std::sort(names.begin(), names.end());

        std::vector<MoveBatch> batches;
        batches.reserve(names.size());
        for (const auto& name : names) {
            auto batch =
                load(journalFolder_ / name, std::string_view(name).substr(0, name.size() - 5));
            if (!batch) {
                if (unreadable)
                    unreadable->push_back({name, batch.error().description()});
                continue;
            }
            batches.push_back(std::move(batch).value());
        }
        std::stable_sort(
            batches.begin(), batches.end(),
            [](const MoveBatch& a, const MoveBatch& b) { return a.createdAt > b.createdAt; });
        return batches;
    });
}

Expected<MoveBatch> Organizer::load(const fs::path& file, std::string_view id) const {
    auto text = platform::readWholeFile(AT_FDCWD, file.c_str(), journalRecordLimit, O_NOFOLLOW);
    if (!text) {
        switch (text.error()) {
        case platform::fileTooLarge:
            return platformError(file.string(), "larger than any journal record");
        case EISDIR:
        case EINVAL:
            return platformError(file.string(), "not a regular file");
        default:
            return platformError(file.string(), text.error());
        }
    }
    auto batch = readBatch(*text);
    if (!batch)
        return platformError(file.string(), batch.error().description());
    // A record under another batch's name would be saved back under its own name and
    // appear twice; the file is damaged as far as the journal is concerned.
    if (batch->id != id)
        return platformError(file.string(), "the record's id does not match its file name");
    return batch;
}

Expected<void> Organizer::checkJournalRoom(const MoveBatch& batch) const {
    // The first save writes one copy of the record; the final one writes its new copy
    // beside the first before replacing it. Both must fit before anything moves, or the
    // final record would fail after the moves.
    MoveBatch counted = batch;
    counted.moved = std::int64_t(batch.items.size());
    struct ::statvfs space {};
    if (services_.calls.statvfs(journalFolder_.c_str(), &space) != 0)
        return platformError(journalFolder_.string(), errno);
    const std::uint64_t blockSize = space.f_frsize != 0 ? space.f_frsize : space.f_bsize;
    const std::uint64_t needed = inBlocks(writeBatch(batch).size(), blockSize) +
                                 inBlocks(writeBatch(counted).size(), blockSize);
    std::uint64_t available = 0;
    if (__builtin_mul_overflow(std::uint64_t(space.f_bavail), blockSize, &available))
        available = UINT64_MAX;
    if (available < needed)
        return OrganizerError::of(Kind::journalFull);
    return {};
}

Expected<void> Organizer::save(const MoveBatch& batch) const {
    // The record is what makes the moves undoable: it reaches the disk, under its name,
    // before anything moves. The writer's temporary (".<ID>.json.<random>.tmp") is
    // hidden and does not end in ".json", so history never reads one left by a crash,
    // and the next holder of the journal lock removes it.
    const fs::path target = batchPath(batch.id);
    const auto written = platform::writeFileAtomically(AT_FDCWD, target.native(), writeBatch(batch),
                                                       0600, services_.calls);
    if (!written)
        return platformError(target.string(), written.error());
    return {};
}

void Organizer::keepRecentFiles(const std::vector<MovedPath>& paths) const {
    // Best effort: the moves stand whether or not the list could follow them.
    if (!services_.recentFiles.empty())
        (void)rewriteRecentFiles(services_.recentFiles, paths);
}

void Organizer::removeStaleTemporaries() const {
    // Every writer holds the lock, so under it a temporary of ours is left by a crash;
    // a removal that fails costs nothing but the space and is tried again next time.
    std::error_code ec;
    for (fs::directory_iterator it(journalFolder_, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (isOwnTemporaryName(it->path().filename().native()))
            (void)::unlink(it->path().c_str());
    }
}

template <class T>
Expected<T> Organizer::withJournalLock(const std::function<Expected<T>()>& body) const {
    std::error_code ec;
    fs::create_directories(journalFolder_, ec);
    if (ec)
        return platformError(journalFolder_.string(), ec.value());
    const fs::path lockPath = journalFolder_ / lockName;
    platform::UniqueFd lock(services_.calls.openat(
        AT_FDCWD, lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock)
        return OrganizerError::system(Operation::openJournal, errno);
    if (services_.calls.flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return OrganizerError::of(Kind::busy);
        return OrganizerError::system(Operation::openJournal, errno);
    }
    removeStaleTemporaries();
    // Closing the descriptor (when `lock` goes) releases the lock on every path.
    return body();
}

} // namespace desktop
