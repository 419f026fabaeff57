// SPDX-License-Identifier: GPL-3.0-or-later
// One showing of the system notification sheet against the running desktop's real
// store, started by SheetOnRealStoresTest inside a session of its own: it opens the
// sheet (which reads the list), optionally switches one application, optionally presses
// "打开系统通知设置", and prints what the sheet shows after each step:
//
//   rows: <label>|<label>...
//   message: <status line>        (after a switch)
//   opened: 0|1                   (after the button)
//
// Usage: sheet_store_probe [on|off NAME] [--press-open]
#include "Pelmora/SystemNotificationSheet.h"
#include "platform/linux/LinuxAccessibilityClient.h"
#include "platform/linux/LinuxLocale.h"
#include "platform/linux/LinuxWorkspace.h"

#include <QGuiApplication>
#include <QThreadPool>

#include <cstdio>
#include <string>

namespace {

void waitIdle(pelmora::SystemNotificationControl& control) {
    while (control.busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

void printRows(const pelmora::SystemNotificationControl& control) {
    std::string line = "rows: ";
    for (std::size_t i = 0; i < control.catalog().rows.size(); ++i)
        line += (i > 0 ? "|" : "") + control.catalog().rows[i].label;
    std::printf("%s\n", line.c_str());
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList args = application.arguments().mid(1);

    platform::LinuxWorkspace workspace;
    platform::LinuxLocale locale;
    pelmora::SystemNotificationSheet sheet(std::make_shared<platform::LinuxAccessibilityClient>(),
                                           workspace, locale);
    auto& control = *sheet.control();
    waitIdle(control);
    printRows(control);

    int next = 0;
    if (args.size() >= 2 && (args[0] == QLatin1String("on") || args[0] == QLatin1String("off"))) {
        sheet.setSelected(args[1]);
        sheet.change(args[0] == QLatin1String("on"));
        waitIdle(control);
        std::printf("message: %s\n", control.message().toUtf8().constData());
        printRows(control);
        next = 2;
    }
    if (args.size() > next && args[next] == QLatin1String("--press-open"))
        std::printf("opened: %d\n", control.openNotificationsPane() ? 1 : 0);
    std::fflush(stdout);
    QThreadPool::globalInstance()->waitForDone();
    return 0;
}
