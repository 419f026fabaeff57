// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// AppIcons: the icon a view shows for an application, from its desktop entry.

#include "notification-core/AppNames.h"

#include <QIcon>
#include <QString>

#include <optional>
#include <string>

namespace pelmora {

// The entry's Icon (a theme name or an absolute path of an existing file), a generic
// application icon name when that is unusable, or "" when no application has that
// identifier.
QString appIconSource(const AppNames& names, const std::string& bundleID);

// The application's icon, or none when no application has that identifier. Needs a
// QGuiApplication.
std::optional<QIcon> appIcon(const AppNames& names, const std::string& bundleID);

} // namespace pelmora
