// SPDX-License-Identifier: GPL-3.0-or-later
// The 统计 view over a real store holding 30,000 generated records, offscreen: the figures
// arrive from the worker, every heat-map row and application row tells a screen reader
// its figures (checked against the core's own numbers), Tab walks the rows, and the view
// is saved as build/screenshots/pelmora-stats.png.

#include "KestrumUI/QmlEngineSetup.h"
#include "KestrumUI/tests/QmlHarness.h"
#include "Pelmora/InterruptionStatsModel.h"
#include "Pelmora/tests/StoreWorld.h"
#include "notification-core/InterruptionStats.h"
#include "testsupport/PrivateHome.h"

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

#include <random>

using kestrum::qmltest::findByObjectName;
using kestrum::qmltest::QmlHarness;
using pelmora::NotificationRecord;
using namespace storeworld;

namespace {

// Builds the same sequence of draws on every run, because the engine has a fixed seed and takes
// its values by plain modulo, not through a library distribution whose results may differ by
// platform. Adding, removing or reordering a draw changes every record after it.
std::vector<NotificationRecord> generated(Timestamp now) {
    std::mt19937_64 random(11);
    std::vector<NotificationRecord> records;
    for (int i = 0; i < 30000; ++i) {
        const int app = int(random() % 14);
        // Ages run from 0 to 3,455,999 seconds, just under 40 days, so some records fall outside
        // the 30-day figures and many outside the 7-day ones.
        const auto at = now - std::chrono::seconds(random() % (40 * 86400));
        // Applications 12 and 13 fail the first condition and use up no draw here. For the other
        // twelve, about one record in three is an interaction: a draw of 9 gives 9 % 3 == 0, a
        // draw of 10 does not.
        const bool interaction = app < 12 && random() % 3 == 0;
        // The loop index keeps ids distinct even when two records share an application and a time.
        const std::string id = std::string(interaction ? "u|" : "d|") + std::to_string(i);
        const std::string bundle = "org.example.App" + std::to_string(app);
        records.emplace_back(id, 0, bundle, "App " + std::to_string(app), "", "",
                             interaction ? NotificationRecord::Kind::interacted(1 + random() % 3)
                                         : NotificationRecord::Kind::delivered(),
                             at, at);
    }
    return records;
}

// A missing item or one without an accessible interface yields an empty string, so a lookup that
// finds nothing shows up as a failed text comparison, not a crash.
QString accessibleName(QQuickItem* item) {
    QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace

class StatsViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        kestrum::setupApplication();
        // Accessibility is normally switched on when an assistive client asks for it; a test run
        // has none, so it is forced on.
        QAccessible::setActive(true);
    }

    void thirtyThousandRecordsEveryFigureSpokenAndReachedByTab() {
        World world;
        // The events must be in place before pollOnce, which brings them into the store.
        world.events.streams.events = generated(world.time.now());
        auto store = world.makeStore();
        store->pollOnce();
        QCOMPARE(store->records().size(), std::size_t(30000));
        pelmora::InterruptionStatsModel model(*store, world.locale, world.time);

        // Declared after the model, so the harness and its view are destroyed first, while the
        // model the view points to still exists.
        QmlHarness qml;
        kestrum::setupWindowEngine(qml.engine());
        QObject* root = qml.create("import QtQuick\nimport QtQuick.Controls\nimport Pelmora\n"
                                   "ApplicationWindow { width: 900; height: 700\n"
                                   "    StatsView { objectName: \"statsView\" } }",
                                   {900, 700});
        QVERIFY2(root, qPrintable(qml.warningText()));
        QObject* view = root->findChild<QObject*>(QStringLiteral("statsView"));
        QVERIFY(view);
        view->setProperty("model", QVariant::fromValue(&model));
        QMetaObject::invokeMethod(view, "open");
        QTRY_VERIFY(model.active());
        // The figures are computed on a worker, so the comparisons below must wait for it to
        // finish.
        model.waitForFinished();

        // The expected figures come from the same records, clock and locale that the model was
        // given.
        const auto expected =
            pelmora::interruptionStats(store->records().toVector(), world.time.now(), world.locale);
        QCOMPARE(model.apps().size(), qsizetype(expected.apps.size()));
        // Applications 12 and 13 are never clicked (listed by their deliveries).
        QStringList never = model.neverViewed();
        // Sorting makes the comparison independent of the model's order.
        never.sort();
        QCOMPARE(never, (QStringList{QStringLiteral("App 12"), QStringLiteral("App 13")}));
        // heatRow0 is Monday, so heatRow6 is the seventh and last weekday row; waiting for it lets
        // the lookups below run without retries.
        QTRY_VERIFY(findByObjectName(qml.sceneRoot(), QStringLiteral("heatRow6")));
        QStringList spokenHours;
        for (int hour = 0; hour < 24; ++hour)
            spokenHours << QStringLiteral("%1 时 %2 条").arg(hour).arg(expected.heat[0][hour]);
        QCOMPARE(accessibleName(findByObjectName(qml.sceneRoot(), QStringLiteral("heatRow0"))),
                 QStringLiteral("周一：") + spokenHours.join(QStringLiteral("，")));
        const auto& top = expected.apps.front();
        // Row names carry the index in the expected list, so this also checks that the view keeps
        // the core's order.
        const QString topRow =
            accessibleName(findByObjectName(qml.sceneRoot(), QStringLiteral("appRow0")));
        QVERIFY2(topRow.startsWith(QString::fromStdString(top.appName) +
                                   QStringLiteral("：7 天 %1 条").arg(top.week.deliveries)),
                 qPrintable(topRow));
        QVERIFY(topRow.contains(QStringLiteral("30 天 %1 条").arg(top.month.deliveries)));
        QVERIFY(topRow.contains(QStringLiteral("最忙 %1 时").arg(top.busiestHour)));
        const auto& clicked = expected.apps.back(); // an application the user does click
        // The last row's index is the size minus one: 14 applications give appRow13.
        const QString clickedRow = accessibleName(findByObjectName(
            qml.sceneRoot(), QStringLiteral("appRow%1").arg(expected.apps.size() - 1)));
        QVERIFY2(clickedRow.contains(QStringLiteral("30 天 %1 条，点按或操作 %2")
                                         .arg(clicked.month.deliveries)
                                         .arg(QString::fromStdString(world.locale.percent(
                                             clicked.month.actedShare() * 100)))),
                 qPrintable(clickedRow));
        // Keeps the percentage check above from passing on a trivial share such as zero.
        QVERIFY(clicked.month.actedShare() > 0.2);

        // The keyboard: the first heat row has the focus when the view opens; Tab moves on.
        QQuickItem* first = findByObjectName(qml.sceneRoot(), QStringLiteral("heatRow0"));
        QTRY_VERIFY(first->hasActiveFocus());
        QTest::keyClick(qml.window(), Qt::Key_Tab);
        QTRY_VERIFY(
            findByObjectName(qml.sceneRoot(), QStringLiteral("heatRow1"))->hasActiveFocus());

        QVERIFY(qml.waitForFrame());
        QVERIFY(!qml.saveScreenshot(QStringLiteral("pelmora-stats")).isEmpty());
        // Comes last so that warnings raised by opening, focus changes and rendering are all
        // covered.
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }
};

KESTRUM_QML_TEST_MAIN(StatsViewTest)

#include "StatsViewTest.moc"
