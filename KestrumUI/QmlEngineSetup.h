// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One call that prepares a QML engine the same way in all three programs:
//
//     QGuiApplication app(argc, argv);          // or QApplication
//     QQmlApplicationEngine engine;
//     kestrum::setupEngine(engine);
//     engine.load(QUrl("qrc:/Vantrel/Main.qml"));
//
// It makes the module `KestrumUI` importable (linking the target imports its static
// plugin; the engine gets "qrc:/" as an import path, where every static module of the
// suite puts its qmldir), installs the image providers "symbol" and "appicon"
// (ImageProviders.h), and, once per process, points the icon theme at Breeze (the theme
// the symbol table was drawn from; offscreen and under a bare X server Qt knows no theme
// at all) and makes the suite's font the application font where it is installed.
//
// A program's own static QML module is found the same way, through "qrc:/", once its
// plugin is linked in (build it like KestrumUI/CMakeLists.txt does).

#include <QString>
#include <QUrl>
#include <QVariantMap>

class QQmlApplicationEngine;
class QQmlEngine;

namespace kestrum {

// "Noto Sans CJK SC": one family for Chinese and Latin text, with digits of one width.
QString suiteFontFamily();

// The process-wide part of setupEngine(): icon theme, application font and the
// Chinese of Qt's own texts (installChineseTranslations). Idempotent; needs a
// QGuiApplication.
void setupApplication();

// The programs speak Chinese whatever the system's locale: QLocale's default becomes
// zh_CN (dates, weekdays and numbers that Qt and QML format) and Qt's own translations
// (qtbase: standard buttons and dialogs; qtdeclarative: Qt Quick's) are installed from
// Qt's translations folder. Returns whether qtbase's translation was found. Once per
// process; needs a QCoreApplication.
bool installChineseTranslations();

void setupEngine(QQmlEngine& engine);

// Qt Quick Controls in the Fusion style, the desktop style that follows the palette.
// Once per process, before the first engine loads a control.
void setupWindowStyle();

// A window's engine: the style, then setupEngine().
void setupWindowEngine(QQmlEngine& engine);

// A program's main window: sets up `engine` as a window's, gives the root its initial
// (required) properties and loads `url`; false when nothing could be built.
bool loadMainWindow(QQmlApplicationEngine& engine, const QUrl& url,
                    const QVariantMap& initialProperties);

// Qt Quick's software renderer where OpenGL is emulated by the CPU (Xvfb, virtual
// machines, remote sessions), unless the user chose a renderer through Qt's variables.
// The renderer is asked for in a short-lived child (kestrum-renderer-probe), so that its
// driver is not loaded here. Call before the first window is created, with the
// Q*Application made.
void chooseRenderer();
// Starts the child that chooseRenderer() waits for, so that it runs while the program
// prepares its window; optional. Needs the Q*Application.
void startRendererProbe();

} // namespace kestrum
