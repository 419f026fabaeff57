// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/LinuxFileTypes.h"

#include "platform/qt/QtUtf8.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QString>

#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform {

namespace {

// MIME has no single "disk image" parent: these are the image formats of whole disks
// that the database knows, and every type that inherits one of them (an ISO image
// inherits the raw disk image) belongs too.
const char* const diskImageTypes[] = {
    "application/x-apple-diskimage", "application/x-raw-disk-image", "application/x-cd-image",
    "application/x-qemu-disk",       "application/x-vhd-disk",       "application/x-vhdx-disk",
    "application/x-vmdk-disk",       "application/vnd.efi.img",      "application/vnd.efi.iso",
};

// Office formats have no common parent either: OpenDocument types share a name prefix,
// the others are listed, and a type inheriting one of them (a template) belongs too.
const char* const documentTypes[] = {
    "application/rtf",
    "application/msword",
    "application/vnd.ms-excel",
    "application/vnd.ms-powerpoint",
    "application/vnd.ms-works",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "application/vnd.openxmlformats-officedocument.presentationml.presentation",
    "application/vnd.wordperfect",
    "application/x-abiword",
    "application/x-gnumeric",
    "application/vnd.apple.pages",
    "application/vnd.apple.numbers",
    "application/vnd.apple.keynote",
    "application/epub+zip",
    "application/x-mobipocket-ebook",
    "application/vnd.visio",
};
const char16_t* const documentPrefixes[] = {u"application/vnd.oasis.opendocument.",
                                            u"application/vnd.sun.xml."};

// Packages of the Linux distributions and the self-contained application formats.
const char* const installerTypes[] = {
    "application/vnd.debian.binary-package",
    "application/x-rpm",
    "application/vnd.appimage",
    "application/x-iso9660-appimage",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/vnd.flatpak.repo",
    "application/vnd.snap",
    "application/x-msi",
};

bool inheritsAny(const QMimeType& type, const char* const* begin, const char* const* end) {
    for (const char* const* name = begin; name != end; ++name) {
        if (type.inherits(QString::fromLatin1(*name)))
            return true;
    }
    return false;
}

// Images, movies and sounds are grouped by their top-level media type ("image/png"),
// which MIME expresses as a name prefix rather than as a parent type; an image such as
// SVG that inherits XML still counts through its own name.
bool hasMediaType(const QMimeType& type, QStringView prefix) {
    if (type.name().startsWith(prefix))
        return true;
    const QStringList ancestors = type.allAncestors();
    for (const QString& ancestor : ancestors) {
        if (ancestor.startsWith(prefix))
            return true;
    }
    return false;
}

TypeFamilies lookUp(std::string_view extension) {
    const QMimeDatabase database;
    const QString fileName = QStringLiteral("x.") + qStringFromUtf8(extension);
    const QMimeType type = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    TypeFamilies f;
    if (!type.isValid() || type.isDefault())
        return f; // unknown: the generic data type, which belongs to no family
    f.image = hasMediaType(type, u"image/");
    f.movie = hasMediaType(type, u"video/");
    f.audio = hasMediaType(type, u"audio/");
    f.diskImage = inheritsAny(type, std::begin(diskImageTypes), std::end(diskImageTypes));
    f.installer = inheritsAny(type, std::begin(installerTypes), std::end(installerTypes));
    f.document = inheritsAny(type, std::begin(documentTypes), std::end(documentTypes));
    for (const char16_t* prefix : documentPrefixes)
        f.document = f.document || hasMediaType(type, QStringView(prefix));
    f.text = type.inherits(QStringLiteral("text/plain"));
    f.pdf = type.inherits(QStringLiteral("application/pdf"));
    return f;
}

} // namespace

struct LinuxFileTypes::Impl {
    std::mutex mutex;
    std::unordered_map<std::string, TypeFamilies> cache;
};

LinuxFileTypes::LinuxFileTypes() : d(std::make_unique<Impl>()) {}
LinuxFileTypes::~LinuxFileTypes() = default;

TypeFamilies LinuxFileTypes::familiesOfExtension(std::string_view extension) const {
    std::lock_guard lock(d->mutex);
    const auto found = d->cache.find(std::string(extension));
    if (found != d->cache.end())
        return found->second;
    const TypeFamilies families = lookUp(extension);
    d->cache.emplace(std::string(extension), families);
    return families;
}

} // namespace platform
