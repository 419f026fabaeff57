// SPDX-License-Identifier: GPL-3.0-or-later
#include "KestrumUI/tests/QmlHarness.h"

#include "KestrumUI/QmlEngineSetup.h"

#include <QDir>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlError>
#include <QTest>

#include <cstdio>

namespace kestrum::qmltest {
namespace {

// The message handler is process-wide; one harness collects at a time.
QMutex sinkMutex;
// Null outside a harness's lifetime: the constructor allocates the list and the destructor deletes
// it. It is read and changed under sinkMutex, because messages can be logged from threads other
// than the test's.
QStringList* sink = nullptr;
QtMessageHandler previousHandler = nullptr;

bool isQmlCategory(const char* category) {
    const QByteArray name(category ? category : "");
    return name == "qml" || name == "js" || name.startsWith("qt.qml") ||
           name.startsWith("qt.quick");
}

// Debug and info messages are not collected, so console.log() leaves a test passing while
// console.warn() does not. The lock ends with the block, before the message goes on to the
// previous handler.
void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg && isQmlCategory(context.category)) {
        QMutexLocker lock(&sinkMutex);
        if (sink)
            sink->append(
                QStringLiteral("[%1] %2").arg(QString::fromLatin1(context.category), message));
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

QmlHarness::QmlHarness() : engine_(std::make_unique<QQmlEngine>()) {
    {
        QMutexLocker lock(&sinkMutex);
        Q_ASSERT(!sink);
        sink = new QStringList;
    }
    previousHandler = qInstallMessageHandler(collect);
    // The engine's own warnings arrive through the signal; printing them as well would
    // hand them to the message handler a second time.
    engine_->setOutputWarningsToStandardError(false);
    // fprintf writes straight to stderr and does not pass through the message handler, so an error
    // enters the list once.
    QObject::connect(engine_.get(), &QQmlEngine::warnings, [](const QList<QQmlError>& errors) {
        QMutexLocker lock(&sinkMutex);
        for (const QQmlError& error : errors) {
            std::fprintf(stderr, "QML warning: %s\n", qPrintable(error.toString()));
            if (sink)
                sink->append(error.toString());
        }
    });
    // Comes last so that whatever the setup warns about is collected too.
    kestrum::setupEngine(*engine_);
}

// The root goes first, while its window and engine still exist, then the harness's own window. The
// engine follows after the image sweep, and the list goes last, so messages logged during the
// teardown still find a collector.
QmlHarness::~QmlHarness() {
    root_.reset();
    ownWindow_.reset();
    // Qt Quick keeps decoded images in a cache that outlives every window, and the
    // software renderer frees a texture only while drawing a frame. A last window purges
    // the cache and draws once, so no image of the test outlives it.
    {
        QQuickWindow sweeper;
        sweeper.resize(1, 1);
        sweeper.show();
        if (QTest::qWaitForWindowExposed(&sweeper)) {
            sweeper.releaseResources();
            // waitForFrame() draws whatever window_ points at, so the sweeper borrows the pointer
            // for one frame and gives it back before it goes out of scope.
            window_ = &sweeper;
            waitForFrame();
            window_ = nullptr;
        }
    }
    engine_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
    QMutexLocker lock(&sinkMutex);
    delete sink;
    sink = nullptr;
}

QObject* QmlHarness::create(const QByteArray& qml, QSize windowSize, const QUrl& baseUrl,
                            const QVariantMap& initialProperties) {
    QQmlComponent component(engine_.get());
    component.setData(qml, baseUrl);
    return build(component, windowSize, initialProperties);
}

QObject* QmlHarness::createFromUrl(const QUrl& url, QSize windowSize,
                                   const QVariantMap& initialProperties) {
    QQmlComponent component(engine_.get(), url);
    return build(component, windowSize, initialProperties);
}

// beginCreate() makes the object, the initial properties are set, and completeCreate() then runs
// the bindings, so bindings already see the values passed in.
QObject* QmlHarness::build(QQmlComponent& component, QSize windowSize,
                           const QVariantMap& initialProperties) {
    // Created in steps rather than with createWithInitialProperties(), which in Qt 6.4
    // loses the object it built when a required property stays unset.
    std::unique_ptr<QObject> object(
        component.isError() ? nullptr : component.beginCreate(engine_->rootContext()));
    if (object) {
        component.setInitialProperties(object.get(), initialProperties);
        component.completeCreate();
    }
    // A required property left unset shows as an error after completeCreate(), with a live object
    // in hand. The unique_ptr destroys that object on return, after the inner lock is released, so
    // messages from its destruction can be collected without a deadlock.
    if (!object || component.isError()) {
        QMutexLocker lock(&sinkMutex);
        for (const QQmlError& error : component.errors())
            sink->append(error.toString());
        // After a nullptr, warnings() therefore holds at least one line saying why.
        if (component.errors().isEmpty())
            sink->append(QStringLiteral("the component created no object"));
        return nullptr;
    }
    return place(object.release(), windowSize);
}

// root_ owns the object from the first line on. An item's parent item only places it in the
// window's scene; deletion stays with root_. An object that is neither window nor item is returned
// without a window being made for it.
QObject* QmlHarness::place(QObject* object, QSize windowSize) {
    root_.reset(object);
    if (auto* window = qobject_cast<QQuickWindow*>(object)) {
        window_ = window;
    } else if (auto* item = qobject_cast<QQuickItem*>(object)) {
        ownWindow_ = std::make_unique<QQuickWindow>();
        window_ = ownWindow_.get();
        window_->setColor(Qt::white);
        window_->resize(windowSize);
        item->setParentItem(window_->contentItem());
        item->setSize(windowSize);
        QObject::connect(window_->contentItem(), &QQuickItem::widthChanged, item,
                         [item, this] { item->setWidth(window_->contentItem()->width()); });
        QObject::connect(window_->contentItem(), &QQuickItem::heightChanged, item,
                         [item, this] { item->setHeight(window_->contentItem()->height()); });
    } else {
        return object;
    }
    window_->show();
    // A window that stays hidden is reported as a warning and the root is still returned, so a
    // test notices through its warnings check.
    if (!QTest::qWaitForWindowExposed(window_)) {
        QMutexLocker lock(&sinkMutex);
        sink->append(QStringLiteral("the window was never exposed"));
    }
    return object;
}

QQuickItem* QmlHarness::rootItem() const {
    if (auto* item = qobject_cast<QQuickItem*>(root_.get()))
        return item;
    return window_ ? window_->contentItem() : nullptr;
}

QQuickItem* QmlHarness::sceneRoot() const {
    if (!window_)
        return nullptr;
    QQuickItem* content = window_->contentItem();
    return content->parentItem() ? content->parentItem() : content;
}

bool QmlHarness::showsText(const QString& text) const {
    QQuickItem* root = sceneRoot();
    return root && !findVisibleTexts(root, text).isEmpty();
}

QStringList QmlHarness::warnings() const {
    QMutexLocker lock(&sinkMutex);
    return sink ? *sink : QStringList();
}

bool QmlHarness::waitForFrame() {
    if (!window_)
        return false;
    bool drawn = false;
    // The lambda writes to a local by reference, so the connection has to be cut before returning,
    // after a timeout as well. Connecting before update() keeps the requested frame from slipping
    // by unseen.
    const auto connection = QObject::connect(
        window_, &QQuickWindow::afterRendering, window_, [&drawn] { drawn = true; },
        Qt::DirectConnection);
    window_->update();
    const bool ok = QTest::qWaitFor([&] { return drawn; }, 5000);
    QObject::disconnect(connection);
    return ok;
}

QImage QmlHarness::grab() {
    return window_ ? window_->grabWindow() : QImage();
}

bool QmlHarness::focusIsDrawn(QQuickItem* item) {
    if (!item)
        return false;
    // Rounded outwards, then widened by 5 pixels: an 80 x 30 item at (10.4, 20) covers x 10 to 91
    // and gives a 91 x 40 box at (5, 15). Scene units serve as image pixels, which agree at a
    // device pixel ratio of 1.
    const QRect box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))
                          .toAlignedRect()
                          .adjusted(-5, -5, 5, 5);
    if (!waitForFrame())
        return false;
    const QImage without = grab().copy(box);
    // Qt Quick Controls show their focus frame for keyboard focus, which the Tab reason stands
    // for. The item must not hold the focus beforehand, or both pictures show it and come out
    // equal.
    item->forceActiveFocus(Qt::TabFocusReason);
    if (!waitForFrame())
        return false;
    const QImage with = grab().copy(box);
    return !with.isNull() && with != without;
}

QString QmlHarness::saveScreenshot(const QString& name) {
    const QImage image = grab();
    const QString folder = QStringLiteral(KESTRUM_SCREENSHOT_DIR);
    if (image.isNull() || !QDir().mkpath(folder))
        return {};
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    return image.save(path) ? path : QString();
}

// Depth first, a parent before its children, over visual children. A null root gives an empty
// list, which lets tests pass on the result of a failed lookup and check once at the end.
QList<QQuickItem*> findItems(QQuickItem* root, const std::function<bool(QQuickItem*)>& match) {
    QList<QQuickItem*> found;
    if (!root)
        return found;
    if (match(root))
        found << root;
    for (QQuickItem* child : root->childItems())
        found << findItems(child, match);
    return found;
}

QQuickItem* findByObjectName(QQuickItem* root, const QString& objectName) {
    const auto found =
        findItems(root, [&](QQuickItem* item) { return item->objectName() == objectName; });
    return found.isEmpty() ? nullptr : found.first();
}

QList<QQuickItem*> findVisibleTexts(QQuickItem* root, const QString& text) {
    return findItems(root, [&](QQuickItem* item) {
        if (!item->inherits("QQuickText") || item->property("text").toString() != text)
            return false;
        // Opacity is not handed down as a value: a Text at opacity 1 inside a group at 0 is
        // invisible although its own property says 1. The climb goes past `root` up to the top of
        // the scene.
        for (QQuickItem* at = item; at; at = at->parentItem())
            if (!at->isVisible() || at->opacity() <= 0.0)
                return false;
        return true;
    });
}

QQuickItem* tableCell(QQuickItem* table, int row, int column) {
    // An undeclared property reads as an invalid QVariant whose toInt() is 0, so without the
    // isValid() tests a search for row 0, column 0 would match items that are no cells.
    const auto cells = findItems(table, [&](QQuickItem* item) {
        return item->property("row").isValid() && item->property("column").isValid() &&
               item->property("row").toInt() == row && item->property("column").toInt() == column &&
               item->isVisible();
    });
    return cells.isEmpty() ? nullptr : cells.first();
}

void click(QQuickWindow* window, QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

} // namespace kestrum::qmltest
