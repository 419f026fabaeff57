// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/AppIcons.h"

#include "platform/Utf8.h"
#include "platform/qt/QtUtf8.h"

#include <QFileInfo>

#include <string_view>

namespace pelmora {

using platform::qStringFromUtf8;

namespace {

// Turns an application's identifier into an icon in two steps: appIconSource() settles on a
// string, either a theme name or an absolute path, and appIcon() loads it. Unusable icon entries
// all collapse to the one generic name below, which leaves the empty string to mean that no
// application was found.
constexpr std::string_view genericIcon = "application-x-executable";

} // namespace

QString appIconSource(const AppNames& names, const std::string& bundleID) {
    const auto entry = names.installedApplication(bundleID);
    if (!entry)
        return {};
    const std::string& icon = entry->icon;
    if (icon.empty() || !platform::utf8::isValid(icon))
        return qStringFromUtf8(genericIcon);
    const QString source = qStringFromUtf8(icon);
    if (icon.front() == '/')
        return QFileInfo(source).isFile() ? source : qStringFromUtf8(genericIcon);
    // A theme icon is named, not located; anything with a folder in it is broken.
    return icon.find('/') == std::string::npos ? source : qStringFromUtf8(genericIcon);
}

std::optional<QIcon> appIcon(const AppNames& names, const std::string& bundleID) {
    const QString source = appIconSource(names, bundleID);
    if (source.isEmpty())
        return std::nullopt;
    const QIcon generic = QIcon::fromTheme(qStringFromUtf8(genericIcon));
    // A leading slash is enough to tell a path from a theme name here, since appIconSource()
    // rejects names with a slash elsewhere. An existing file may still yield no sizes.
    if (source.startsWith(u'/')) {
        QIcon icon(source);
        return icon.availableSizes().isEmpty() ? generic : icon;
    }
    return QIcon::fromTheme(source, generic);
}

} // namespace pelmora
