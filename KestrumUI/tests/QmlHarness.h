// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Loading QML in a test, offscreen, the way the programs load it (kestrum::setupEngine),
// with every QML warning collected so that a test can fail on the first one.
//
//     KESTRUM_QML_TEST_MAIN(MyViewTest)          // private home, QGuiApplication, qExec
//
//     void MyViewTest::builds() {
//         kestrum::qmltest::QmlHarness qml;
//         QObject* root = qml.create("import KestrumUI\nUtilityNotice { message: \"好\"; warning:
//         false }"); QVERIFY(root); KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
//         qml.saveScreenshot("notice");              // <build>/screenshots/notice.png
//     }
//
// An Item root is placed in an offscreen window of the given size and fills it; a Window
// root (ApplicationWindow) is shown as it is. Warnings are those of the engine (binding
// loops, type errors, failed images) and messages of the QML and Qt Quick logging
// categories (console.warn, layout and scene graph warnings); other output, such as the
// platform plugin's, is not judged.
//
// One harness at a time (it installs the process's message handler). When it ends it
// destroys what it created and empties Qt Quick's image cache, so that a sanitizer build
// sees no image or texture outlive the test.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace kestrum::qmltest {

class QmlHarness {
public:
    QmlHarness();
    ~QmlHarness();
    QmlHarness(const QmlHarness&) = delete;
    QmlHarness& operator=(const QmlHarness&) = delete;

    QQmlEngine& engine() { return *engine_; }

    // Creates the root object of a QML document given as text (relative URLs resolve
    // against `baseUrl`), or read from `url`; nullptr when it cannot be built (the
    // reasons are among warnings()). The harness owns what it creates. A window's state
    // object goes in through `initialProperties`, which set the root's (required)
    // properties before its bindings run.
    QObject* create(const QByteArray& qml, QSize windowSize = {800, 600},
                    const QUrl& baseUrl = QUrl(QStringLiteral("file:///kestrum-test.qml")),
                    const QVariantMap& initialProperties = {});
    QObject* createFromUrl(const QUrl& url, QSize windowSize = {800, 600},
                           const QVariantMap& initialProperties = {});

    QQuickWindow* window() const { return window_; }
    QQuickItem* rootItem() const;
    // The window's topmost item: above the content, it also holds the overlay with the
    // popups and dialogs.
    QQuickItem* sceneRoot() const;
    // Whether a visible Text anywhere in the window, popups included, reads `text`.
    bool showsText(const QString& text) const;

    // Every QML warning since the harness was made, as text.
    QStringList warnings() const;
    QString warningText() const { return warnings().join(QLatin1Char('\n')); }

    // Processes events until the window has drawn a frame after this call.
    bool waitForFrame();
    // Renders the window as it is now.
    QImage grab();
    // Whether giving `item` the keyboard focus changes what is drawn around it (its box
    // and a few pixels beyond, where a focus ring goes).
    bool focusIsDrawn(QQuickItem* item);
    // Renders the window into <build>/screenshots/<name>.png; the path, or an empty
    // string when it could not be written.
    QString saveScreenshot(const QString& name);

private:
    QObject* build(QQmlComponent& component, QSize windowSize,
                   const QVariantMap& initialProperties);
    QObject* place(QObject* object, QSize windowSize);

    std::unique_ptr<QQmlEngine> engine_;
    QPointer<QQuickWindow> window_;
    std::unique_ptr<QQuickWindow> ownWindow_;
    std::unique_ptr<QObject> root_;
};

// The items under `root` (itself included) for which `match` holds, in tree order.
QList<QQuickItem*> findItems(QQuickItem* root, const std::function<bool(QQuickItem*)>& match);
// The first item under `root` with this objectName, or nullptr.
QQuickItem* findByObjectName(QQuickItem* root, const QString& objectName);
// The visible Text items under `root` (visible with all their ancestors, not transparent)
// whose text is `text`.
QList<QQuickItem*> findVisibleTexts(QQuickItem* root, const QString& text);
// A left click in the middle of `item`, delivered to `window`.
void click(QQuickWindow* window, QQuickItem* item);
// The first visible delegate under the TableView `table` that shows row `row`, column
// `column`, or nullptr.
QQuickItem* tableCell(QQuickItem* table, int row, int column);

// A window's state object handed over as its required `view` property.
template <typename View> QVariantMap withView(View& view) {
    return {{QStringLiteral("view"), QVariant::fromValue(&view)}};
}

} // namespace kestrum::qmltest

#define KESTRUM_VERIFY_NO_QML_WARNINGS(harness)                                                    \
    QVERIFY2((harness).warnings().isEmpty(), qPrintable((harness).warningText()))

// main() of a Qt Test executable with QML views: a private home (zh_CN.UTF-8,
// Asia/Shanghai) before any Qt object exists, then a QGuiApplication.
#define KESTRUM_QML_TEST_MAIN(TestClass)                                                           \
    int main(int argc, char** argv) {                                                              \
        testsupport::PrivateHome home;                                                             \
        QGuiApplication app(argc, argv);                                                           \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
