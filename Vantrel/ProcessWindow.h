// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window program: the system's services for a ProcessView, and the window itself.
//
//     QApplication app(argc, argv);
//     return vantrel::runWindow(app);
//
// The window's QML lives in this library's module "Vantrel" (Main.qml); linking the
// library imports it, and kestrum::setupEngine() makes it and KestrumUI importable.

#include "Vantrel/ProcessView.h"

#include <QUrl>

class QGuiApplication;

namespace vantrel {

// The system's process table, running applications, locale, file manager and settings
// opener, clipboard, icon theme and timers. Needs a QGuiApplication.
ProcessViewServices systemServices();

// The window's document.
QUrl mainWindowUrl();

// Opens the window over `view` and runs the event loop until it closes; the exit status.
int runWindow(QGuiApplication& app);

} // namespace vantrel
