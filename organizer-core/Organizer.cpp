#include "organizer-core/Organizer.h"

#include "organizer-core/Directory.h"
#include "organizer-core/JournalRecords.h"
#include "platform/JsonWriter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

namespace desktop {

namespace fs = std::filesystem;
using Kind = OrganizerError::Kind;

namespace {

constexpr std::size_t hiddenListLimit = 1 << 20;

// Reads the folder's ".hidden" list; a missing or unreadable list hides nothing.
std::set<std::string> hiddenNames(int dirFd) {
    std::set<std::string> names;
    // Non-blocking, so that a pipe of that name cannot stall the scan.
    UniqueFd fd(::openat(dirFd, ".hidden", O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid())
        return names;
    struct stat s {};
    if (::fstat(fd.get(), &s) != 0 || !S_ISREG(s.st_mode))
        return names;
    std::string text;
    char buffer[8192];
    while (text.size() < hiddenListLimit) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            names.insert(std::move(line));
        start = end + 1;
    }
    return names;
}

Expected<std::string> readWholeFile(const fs::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid())
        return platformError(file.string(), errno);
    struct stat s {};
    if (::fstat(fd.get(), &s) != 0)
        return platformError(file.string(), errno);
    if (!S_ISREG(s.st_mode))
        return platformError(file.string(), "not a regular file");
    std::string text;
    text.reserve(std::size_t(s.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return platformError(file.string(), errno);
        }
        if (n == 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    return text;
}

Expected<void> writeAll(int fd, std::string_view text, const fs::path& file) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return platformError(file.string(), errno);
        }
        text.remove_prefix(std::size_t(n));
    }
    return {};
}

// A temporary name in the journal folder: hidden, and not ending in ".json", so that a
// crash between writing and renaming never leaves a file that history would read.
std::string temporaryName(std::string_view id) {
    std::string name = ".";
    name.append(id).append(".json.").append(newBatchId(), 0, 8).append(".tmp");
    return name;
}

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

Expected<std::vector<std::string>> visibleEntries(int dirFd, const std::string& pathForErrors) {
    // A second open file description of the same folder object, so that listing does
    // not move the handle's own position and the path is not looked up again.
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return platformError(pathForErrors, errno);
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        const int code = errno;
        ::close(listFd);
        return platformError(pathForErrors, code);
    }
    const std::set<std::string> hidden = hiddenNames(dirFd);
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            const int code = errno;
            ::closedir(dir);
            if (code != 0)
                return platformError(pathForErrors, code);
            break;
        }
        std::string name = entry->d_name;
        if (name.starts_with('.') || hidden.contains(name))
            continue;
        names.push_back(std::move(name));
    }
    return names;
}

bool isPackageName(std::string_view name) {
    return lowercased(name).ends_with(".app");
}

Organizer::Organizer(fs::path journalURL, OrganizerServices services)
    : journalURL_(std::move(journalURL)), services_(services) {}

fs::path Organizer::batchPath(std::string_view id) const {
    return journalURL_ / (std::string(id) + ".json");
}

Expected<OrganizationPreview> Organizer::preview(const std::string& folder, FolderRule rule,
                                                 bool includeFolders) const {
    OrganizationPreview preview;
    preview.root = resolvedFolderPath(folder);
    auto root = Directory::open(preview.root, services_.calls);
    if (!root)
        return root.error();
    preview.identity = root->identity();

    auto entries = visibleEntries(root->fd(), preview.root);
    if (!entries)
        return entries.error();
    auto output = root->openChild(outputName);
    if (!output)
        return output.error();

    const GroupingContext grouping{services_.fileTypes, services_.locale};
    preview.items.reserve(entries->size());
    // Category folders as found in this scan: open handle, or none when absent.
    std::map<std::string, std::optional<Directory>, std::less<>> categories;
    for (const std::string& name : *entries) {
        if (name == outputName)
            continue;
        // Linux names are bytes; one that is not UTF-8 cannot be recorded in the
        // journal, so it is never offered.
        if (!platform::utf8::isValid(name)) {
            ++preview.skipped;
            continue;
        }
        auto status = root->status(name);
        if (!status)
            return status.error();
        if (!status->has_value() || (*status)->identity.device != preview.identity.device) {
            ++preview.skipped; // vanished since the listing, or a mount point
            continue;
        }
        const EntryStatus& entry = **status;
        const bool isDirectory = entry.type == EntryStatus::Type::directory;
        if (isDirectory ? (!includeFolders || isPackageName(name))
                        : entry.type != EntryStatus::Type::regular) {
            ++preview.skipped;
            continue;
        }

        OrganizationItem item;
        item.name = name;
        item.modified = entry.modified;
        item.group = rule.group(name, isDirectory, item.modified, grouping);
        item.bytes = entry.bytes;
        item.isDirectory = isDirectory;
        item.identity = entry.identity;
        if (output->has_value()) {
            auto found = categories.find(item.group);
            if (found == categories.end()) {
                auto category = (*output)->openChild(item.group);
                if (!category)
                    return category.error();
                found = categories.emplace(item.group, std::move(category).value()).first;
            }
            if (found->second) {
                auto existing = found->second->status(name);
                if (!existing)
                    return existing.error();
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

        MoveBatch batch;
        batch.id = newBatchId();
        batch.createdAt = Timestamp::fromInstant(services_.clock.now());
        batch.root = preview.root;
        batch.identity = root->identity();
        batch.items = std::move(selection);
        // Recorded before anything moves, so that every move can be undone.
        if (auto saved = save(batch); !saved)
            return saved.error();
        if (batchId)
            *batchId = batch.id;

        if (auto made = root->makeChild(outputName); !made)
            return made.error();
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
                if (auto made = output.makeChild(item.group); !made)
                    return made;
                auto category = output.openChild(item.group);
                if (!category)
                    return category.error();
                if (!category->has_value())
                    return OrganizerError::of(Kind::changedFolder);
                found = categories.emplace(item.group, std::move(**category)).first;
            }
            return root->moveChild(item.name, found->second);
        };
        for (const auto& item : batch.items) {
            if (auto moved = moveOne(item); moved)
                ++result.moved;
            else
                result.issues.push_back({item.name, moved.error().description()});
        }

        batch.moved = result.moved;
        if (auto saved = save(batch); !saved)
            return saved.error();
        return result;
    });
}

Expected<OrganizationResult> Organizer::restore(std::string_view idText) const {
    const std::optional<std::string> id = canonicalBatchId(idText);
    if (!id)
        return OrganizerError::of(Kind::invalidPath);

    return withJournalLock<OrganizationResult>([&]() -> Expected<OrganizationResult> {
        auto loaded = load(batchPath(*id), *id);
        if (!loaded)
            return loaded.error();
        MoveBatch& batch = *loaded;
        if (batch.isRestored)
            return OrganizationResult{};

        auto root = Directory::open(batch.root, services_.calls);
        if (!root)
            return root.error();
        if (root->identity() != batch.identity)
            return OrganizerError::of(Kind::changedFolder);
        auto output = root->openChild(outputName);
        if (!output)
            return output.error();

        OrganizationResult result;
        std::map<std::string, std::optional<Directory>, std::less<>> categories;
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
            if (!output->has_value())
                return OrganizerError::of(Kind::missingItem);
            auto found = categories.find(item.group);
            if (found == categories.end()) {
                auto category = (*output)->openChild(item.group);
                if (!category)
                    return category.error();
                found = categories.emplace(item.group, std::move(category).value()).first;
            }
            if (!found->second)
                return OrganizerError::of(Kind::missingItem);
            const Directory& category = *found->second;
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
        for (const auto& item : batch.items) {
            auto restored = restoreOne(item);
            if (!restored)
                result.issues.push_back({item.name, restored.error().description()});
            else if (*restored)
                ++result.moved;
        }

        // With any issue the batch stays open, so that it can be undone again later.
        if (result.issues.empty()) {
            batch.isRestored = true;
            if (auto saved = save(batch); !saved)
                return saved.error();
        }
        return result;
    });
}

Expected<std::vector<MoveBatch>> Organizer::history() const {
    return withJournalLock<std::vector<MoveBatch>>([&]() -> Expected<std::vector<MoveBatch>> {
        std::vector<std::string> names;
        std::error_code ec;
        fs::directory_iterator it(journalURL_, ec);
        if (ec)
            return platformError(journalURL_.string(), ec.value());
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (pathExtension(name) == "json")
                names.push_back(std::move(name));
        }
        if (ec)
            return platformError(journalURL_.string(), ec.value());
        // A fixed order first, so that batches of equal times always list alike.
        std::sort(names.begin(), names.end());

        std::vector<MoveBatch> batches;
        batches.reserve(names.size());
        for (const auto& name : names) {
            auto batch =
                load(journalURL_ / name, std::string_view(name).substr(0, name.size() - 5));
            if (!batch)
                return batch.error();
            batches.push_back(std::move(batch).value());
        }
        std::stable_sort(
            batches.begin(), batches.end(),
            [](const MoveBatch& a, const MoveBatch& b) { return a.createdAt > b.createdAt; });
        return batches;
    });
}

Expected<MoveBatch> Organizer::load(const fs::path& file, std::string_view id) const {
    auto text = readWholeFile(file);
    if (!text)
        return text.error();
    auto batch = readBatch(*text);
    if (!batch)
        return platformError(file.string(), batch.error().description());
    // A record under another batch's name would be saved back under its own name and
    // appear twice; the file is damaged as far as the journal is concerned.
    if (batch->id != id)
        return platformError(file.string(), "the record's id does not match its file name");
    return batch;
}

Expected<void> Organizer::save(const MoveBatch& batch) const {
    const std::string text = writeBatch(batch);
    const fs::path target = batchPath(batch.id);
    const fs::path temporary = journalURL_ / temporaryName(batch.id);
    const SystemCalls& calls = services_.calls;

    UniqueFd fd(calls.openat(AT_FDCWD, temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return platformError(temporary.string(), errno);
    auto discard = [&](PlatformError error) -> Expected<void> {
        ::unlinkat(AT_FDCWD, temporary.c_str(), 0);
        return error;
    };
    if (auto written = writeAll(fd.get(), text, temporary); !written)
        return discard(*written.error().platformError());
    // The record is what makes the moves undoable: it reaches the disk before it takes
    // the place of the earlier version.
    if (::fsync(fd.get()) != 0)
        return discard(platformError(temporary.string(), errno));
    if (::close(fd.release()) != 0)
        return discard(platformError(temporary.string(), errno));
    if (calls.renameReplacing(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str()) != 0)
        return discard(platformError(target.string(), errno));
    return {};
}

template <class T>
Expected<T> Organizer::withJournalLock(const std::function<Expected<T>()>& body) const {
    std::error_code ec;
    fs::create_directories(journalURL_, ec);
    if (ec)
        return platformError(journalURL_.string(), ec.value());
    const fs::path lockPath = journalURL_ / lockName;
    UniqueFd lock(services_.calls.openat(AT_FDCWD, lockPath.c_str(),
                                         O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.valid())
        return OrganizerError::system(Operation::openJournal, errno);
    if (services_.calls.flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return OrganizerError::of(Kind::busy);
        return OrganizerError::system(Operation::openJournal, errno);
    }
    // Closing the descriptor (when `lock` goes) releases the lock on every path.
    return body();
}

} // namespace desktop
