// SPDX-License-Identifier: GPL-3.0-or-later
#include "KestrumUI/QmlEngineSetup.h"

#include "KestrumUI/ImageProviders.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTranslator>

#include <mutex>
#include <string_view>

namespace kestrum {

namespace {

bool namesEmulation(const QString& renderer) {
    for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
        if (renderer.contains(QLatin1String(software), Qt::CaseInsensitive))
            return true;
    return false;
}

// Whether OpenGL is drawn by the CPU, or cannot be had at all, asked in this process: the
// driver stays loaded for the life of the process. Only when the probe program is missing.
bool openGLIsEmulatedHere() {
    // Mesa's llvmpipe starts its drawing threads with the first context and keeps them
    // for the life of the process; the probe only asks for the renderer's name, and a
    // renderer found to be emulated is not used afterwards.
    const bool threadsChosen = qEnvironmentVariableIsSet("LP_NUM_THREADS");
    if (!threadsChosen)
        qputenv("LP_NUM_THREADS", "0");
    const auto restore = qScopeGuard([threadsChosen] {
        if (!threadsChosen)
            qunsetenv("LP_NUM_THREADS");
    });
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface))
        return true;
    const auto* text = context.functions()->glGetString(GL_RENDERER);
    const QString renderer =
        text ? QString::fromLatin1(reinterpret_cast<const char*>(text)) : QString();
    context.doneCurrent();
    return namesEmulation(renderer);
}

bool rendererChosenByUser() {
    return qEnvironmentVariableIsSet("QT_QUICK_BACKEND") ||
           qEnvironmentVariableIsSet("QSG_RHI_BACKEND");
}

// The probe child started by startRendererProbe(), until chooseRenderer() reads it.
QProcess* runningProbe = nullptr;

QString probeProgram() {
    for (const QString& folder :
         {QCoreApplication::applicationDirPath(), QStringLiteral(KESTRUM_LIBEXEC_DIR)}) {
        const QFileInfo program(folder + QStringLiteral("/kestrum-renderer-probe"));
        if (program.isFile() && program.isExecutable())
            return program.filePath();
    }
    return {};
}

} // namespace

void startRendererProbe() {
    if (runningProbe || rendererChosenByUser())
        return;
    const QString program = probeProgram();
    if (program.isEmpty())
        return;
    runningProbe = new QProcess(QCoreApplication::instance());
    runningProbe->setProgram(program);
    // The same display through the same platform plugin as this process.
    runningProbe->setArguments({QStringLiteral("-platform"), QGuiApplication::platformName()});
    runningProbe->setStandardErrorFile(QProcess::nullDevice());
    runningProbe->start(QIODevice::ReadOnly);
}

// Qt Quick draws through OpenGL by default, repainting the whole window for every frame.
// Where the CPU emulates OpenGL, that costs a fifth of a core for a window that changes
// a few figures every two seconds; Qt Quick's own software renderer repaints only the
// regions that changed. A renderer the user chose through Qt's variables is kept. The
// question is asked in a child, whose driver goes with it.
void chooseRenderer() {
    if (rendererChosenByUser())
        return;
    startRendererProbe();
    bool emulated = true;
    if (!runningProbe) {
        emulated = openGLIsEmulatedHere();
    } else {
        // A probe that hangs (a display that does not answer) counts as no OpenGL.
        if (runningProbe->waitForFinished(3000) &&
            runningProbe->exitStatus() == QProcess::NormalExit && runningProbe->exitCode() == 0)
            emulated = namesEmulation(QString::fromLatin1(runningProbe->readAllStandardOutput()));
        else
            runningProbe->kill();
        runningProbe->waitForFinished(1000);
        runningProbe->deleteLater();
        runningProbe = nullptr;
    }
    if (emulated)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

QString suiteFontFamily() {
    return QStringLiteral("Noto Sans CJK SC");
}

bool installChineseTranslations() {
    static const bool qtbase = [] {
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        QLocale::setDefault(chinese);
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        bool found = false;
        for (const char* catalog : {"qtbase", "qtdeclarative"}) {
            // Owned by the application, which keeps it installed until it ends.
            auto* translator = new QTranslator(QCoreApplication::instance());
            if (translator->load(chinese, QString::fromLatin1(catalog), QStringLiteral("_"),
                                 folder)) {
                QCoreApplication::installTranslator(translator);
                found = found || std::string_view(catalog) == "qtbase";
            } else {
                delete translator;
            }
        }
        return found;
    }();
    return qtbase;
}

void setupApplication() {
    static const bool done = [] {
        installChineseTranslations();
        // The user's own icon folders and every data folder's, then the system's, so an
        // application icon installed anywhere the desktop looks is found too.
        QStringList paths{QDir::homePath() + QStringLiteral("/.icons")};
        for (const QString& dir :
             QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
            paths << dir + QStringLiteral("/icons");
        paths << QStringLiteral("/usr/share/icons");
        paths.removeDuplicates();
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(QStringLiteral("breeze"));
        QIcon::setFallbackThemeName(QStringLiteral("hicolor"));

        if (QFontDatabase::hasFamily(suiteFontFamily())) {
            QFont font = QGuiApplication::font();
            font.setFamily(suiteFontFamily());
            QGuiApplication::setFont(font);
        }
        return true;
    }();
    (void)done;
}

void setupEngine(QQmlEngine& engine) {
    setupApplication();
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    engine.addImageProvider(QStringLiteral("appicon"), new ApplicationIconProvider);
}

void setupWindowStyle() {
    static std::once_flag style;
    std::call_once(style, [] { QQuickStyle::setStyle(QStringLiteral("Fusion")); });
}

void setupWindowEngine(QQmlEngine& engine) {
    setupWindowStyle();
    setupEngine(engine);
}

bool loadMainWindow(QQmlApplicationEngine& engine, const QUrl& url,
                    const QVariantMap& initialProperties) {
    setupWindowEngine(engine);
    engine.setInitialProperties(initialProperties);
    engine.load(url);
    return !engine.rootObjects().isEmpty();
}

} // namespace kestrum
