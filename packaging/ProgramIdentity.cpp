// SPDX-License-Identifier: GPL-3.0-or-later
#include "packaging/ProgramIdentity.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>

namespace kestrum {

namespace {

const char* declaredCommand = nullptr;

QString resourceFolder() {
    return QStringLiteral(":/kestrum/icons/");
}

// The rendered sizes first: window managers pick from the pixmaps they are given, and a
// drawn size beats a scaled one. The SVG answers every other size.
QIcon programIcon(const QString& command) {
    QIcon icon;
    for (const int size : {48, 256}) {
        const QString png = resourceFolder() + QStringLiteral("%1/%2.png").arg(size).arg(command);
        if (QFile::exists(png))
            icon.addFile(png, QSize(size, size));
    }
    const QString svg = resourceFolder() + command + QStringLiteral(".svg");
    if (QFile::exists(svg))
        icon.addFile(svg);
    return icon;
}

// Runs inside the constructor of every application object, once the platform is up and
// before any window can exist. Only a GUI application has window icons.
void applyIdentity() {
    if (!declaredCommand || !QCoreApplication::instance()->inherits("QGuiApplication"))
        return;
    QGuiApplication::setWindowIcon(programIcon(QString::fromUtf8(declaredCommand)));
}

} // namespace

std::string_view suiteVersion() {
    return KESTRUM_SUITE_VERSION;
}

std::string versionText(std::string_view command) {
    std::string text(command);
    text += ' ';
    text += suiteVersion();
    text += '\n';
    return text;
}

void setProgramIdentity(const char* command) {
    declaredCommand = command;
    const QString name = QString::fromUtf8(command);
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setApplicationVersion(
        QString::fromUtf8(suiteVersion().data(), qsizetype(suiteVersion().size())));
    QGuiApplication::setDesktopFileName(name);
    static const bool registered = [] {
        qAddPreRoutine(applyIdentity);
        return true;
    }();
    (void)registered;
}

} // namespace kestrum
