#include "platform/linux/LinuxFileTypes.h"

#include "platform/qt/QtUtf8.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QString>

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
    for (const char* name : diskImageTypes)
        f.diskImage = f.diskImage || type.inherits(QString::fromLatin1(name));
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
