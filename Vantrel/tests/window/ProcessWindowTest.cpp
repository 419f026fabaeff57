// SPDX-License-Identifier: GPL-3.0-or-later
// The window's QML loaded offscreen over a ProcessView with a scripted sampler: it builds
// without a single QML warning, shows its texts, and clicks and keys reach the state
// object. Also saves a screenshot of a realistic table for people to look at.

#include "Vantrel/ProcessWindow.h"
#include "KestrumUI/QmlEngineSetup.h"
#include "KestrumUI/Symbols.h"
#include "KestrumUI/tests/QmlHarness.h"
#include "Vantrel/tests/window/WindowFixture.h"
#include "testsupport/PrivateHome.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QTest>

using kestrum::qmltest::click;
using kestrum::qmltest::findByObjectName;
using kestrum::qmltest::findVisibleTexts;
using kestrum::qmltest::QmlHarness;
using kestrum::qmltest::withView;
using vantrel::ProcessView;
using namespace vantrel::testing;

namespace {

// The first delegate of the table that shows row `row`, column `column`.
QQuickItem* tableCell(QmlHarness& qml, int row, int column) {
    // Looked up afresh for each call, so no pointer to the table is kept between steps. A missing
    // table gives nullptr here instead of reaching the shared helper; callers that go on to use
    // the cell as an item should check it first.
    QQuickItem* table = findByObjectName(qml.window()->contentItem(), "tableView");
    return table ? kestrum::qmltest::tableCell(table, row, column) : nullptr;
}

// A desktop at work: applications with their desktop entries, a session's services and
// a few command-line tools.
std::vector<ProcessRow> desktop(int tick) {
    // A repeatable wobble between 0 and `scale`, so a figure changes from tick to tick but is the
    // same in each run. The seed shifts the phase and keeps processes from moving in step. For
    // Firefox at tick 0: 0.5 + 0.5 * sin(1) is about 0.92, times 9 gives 8.3, so its CPU is about
    // 26.3.
    const auto wave = [tick](int seed, double scale) {
        return scale * (0.5 + 0.5 * std::sin(0.7 * tick + seed));
    };
    // The tests below rely on these 26 rows. Four are marked foreground, which leaves the 22 that
    // the default scope counts; pids decide the row numbers used with the pid order, and names,
    // parents and paths reappear in expected texts. Changing a row means checking those
    // expectations too. The order here is deliberately not the pid order, so sorting has work to
    // do. The last row has an empty path and a CPU of -1, the case of a process whose figures are
    // not known.
    std::vector<ProcessRow> rows = {
        row({.pid = 1843,
             .name = "Firefox",
             .path = "/usr/lib/firefox-esr/firefox-esr",
             .cpu = 18 + wave(1, 9),
             .memory = 612ll << 20,
             .foreground = true,
             .bundlePath = "/usr/share/applications/firefox-esr.desktop",
             .parent = 1320}),
        row({.pid = 2210,
             .name = "Kate",
             .path = "/usr/bin/kate",
             .cpu = 0.4,
             .memory = 148ll << 20,
             .foreground = true,
             .canEnd = false,
             .bundlePath = "/usr/share/applications/org.kde.kate.desktop",
             .parent = 1320}),
        row({.pid = 2398,
             .name = "Konsole",
             .path = "/usr/bin/konsole",
             .cpu = 1.2,
             .memory = 96ll << 20,
             .foreground = true,
             .canEnd = false,
             .bundlePath = "/usr/share/applications/org.kde.konsole.desktop",
             .parent = 1320}),
        row({.pid = 3120,
             .name = "Thunderbird",
             .path = "/usr/lib/thunderbird/thunderbird",
             .cpu = 2.6,
             .memory = 402ll << 20,
             .foreground = true,
             .bundlePath = "/usr/share/applications/thunderbird.desktop",
             .parent = 1320}),
        row({.pid = 1901,
             .name = "Web Content",
             .path = "/usr/lib/firefox-esr/firefox-esr",
             .cpu = 7 + wave(2, 6),
             .memory = 286ll << 20,
             .parent = 1843}),
        row({.pid = 1958,
             .name = "Web Content",
             .path = "/usr/lib/firefox-esr/firefox-esr",
             .cpu = 3 + wave(3, 4),
             .memory = 191ll << 20,
             .parent = 1843}),
        row({.pid = 1977,
             .name = "WebExtensions",
             .path = "/usr/lib/firefox-esr/firefox-esr",
             .cpu = 0.3,
             .memory = 133ll << 20,
             .parent = 1843}),
        row({.pid = 1320,
             .name = "plasmashell",
             .path = "/usr/bin/plasmashell",
             .cpu = 2.1,
             .memory = 318ll << 20,
             .canEnd = false,
             .parent = 1104}),
        row({.pid = 1287,
             .name = "kwin_x11",
             .path = "/usr/bin/kwin_x11",
             .cpu = 4 + wave(4, 3),
             .memory = 154ll << 20,
             .canEnd = false,
             .parent = 1104}),
        row({.pid = 1104,
             .name = "systemd",
             .path = "/usr/lib/systemd/systemd",
             .cpu = 0,
             .memory = 9ll << 20,
             .canEnd = false}),
        row({.pid = 1111,
             .name = "pipewire",
             .path = "/usr/bin/pipewire",
             .cpu = 0.9,
             .memory = 14ll << 20,
             .canEnd = false,
             .parent = 1104}),
        row({.pid = 1112,
             .name = "wireplumber",
             .path = "/usr/bin/wireplumber",
             .cpu = 0.2,
             .memory = 21ll << 20,
             .canEnd = false,
             .parent = 1104}),
        row({.pid = 1130,
             .name = "dbus-daemon",
             .path = "/usr/bin/dbus-daemon",
             .cpu = 0.1,
             .memory = 5ll << 20,
             .canEnd = false,
             .parent = 1104}),
        row({.pid = 1402,
             .name = "baloo_file",
             .path = "/usr/lib/x86_64-linux-gnu/libexec/baloo_file",
             .cpu = 0,
             .memory = 38ll << 20,
             .parent = 1104}),
        row({.pid = 1455,
             .name = "kdeconnectd",
             .path = "/usr/lib/x86_64-linux-gnu/libexec/kdeconnectd",
             .cpu = 0.1,
             .memory = 29ll << 20,
             .parent = 1104}),
        row({.pid = 2877,
             .name = "syncthing",
             .path = "/home/ada/.local/bin/syncthing",
             .cpu = 1.5 + wave(5, 2),
             .memory = 74ll << 20,
             .parent = 1104}),
        row({.pid = 2930,
             .name = "node",
             .path = "/home/ada/.nvm/versions/node/v20.11.0/bin/node",
             .cpu = 12 + wave(6, 20),
             .memory = 231ll << 20,
             .parent = 2398}),
        row({.pid = 2931,
             .name = "esbuild",
             .path = "/home/ada/projects/atlas/node_modules/@esbuild/linux-x64/bin/esbuild",
             .cpu = 0.6,
             .memory = 41ll << 20,
             .parent = 2930}),
        row({.pid = 3055,
             .name = "python3",
             .path = "/usr/bin/python3.11",
             .cpu = 25 + wave(7, 40),
             .memory = 512ll << 20,
             .canEnd = false,
             .parent = 2398}),
        row({.pid = 3301,
             .name = "rg",
             .path = "/usr/local/bin/rg",
             .cpu = 0,
             .memory = 6ll << 20,
             .parent = 2398}),
        row({.pid = 3410,
             .name = "gpg-agent",
             .path = "/usr/bin/gpg-agent",
             .cpu = 0,
             .memory = 3ll << 20,
             .canEnd = false,
             .parent = 1104}),
        row({.pid = 3502,
             .name = "xdg-desktop-portal",
             .path = "/usr/libexec/xdg-desktop-portal",
             .cpu = 0,
             .memory = 12ll << 20,
             .canEnd = false,
             .parent = 1104}),
        row({.pid = 3599,
             .name = "ssh-agent",
             .path = "/usr/bin/ssh-agent",
             .cpu = 0,
             .memory = 2ll << 20,
             .canEnd = false,
             .parent = 1104}),
        row({.pid = 3677,
             .name = "akonadi_control",
             .path = "/usr/bin/akonadi_control",
             .cpu = 0.1,
             .memory = 19ll << 20,
             .canEnd = false,
             .parent = 1104}),
        row({.pid = 3700,
             .name = "文档同步助手",
             .path = "/opt/sync-helper/bin/sync-helper",
             .cpu = 0.8,
             .memory = 57ll << 20,
             .parent = 1104}),
        row({.pid = 3811,
             .name = "cupsd-helper",
             .path = "",
             .cpu = -1,
             .memory = 1ll << 20,
             .canEnd = false,
             .parent = 1104}),
    };
    return rows;
}

} // namespace

// Each test builds its own fixture, view and harness, in that order, so nothing carries over
// between tests. Locals are destroyed in reverse: the harness with its window goes first, then the
// view its QML is bound to, then the fixture whose services the view uses. Keep that order when
// adding a test.
class ProcessWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test function, so the style is set up before a
    // window is loaded.
    void initTestCase() { kestrum::setupWindowStyle(); }

    // Follows one window through two states: drawn before a sample was applied, then again after
    // the first one. The window must therefore be created before the refresh, or the loading text
    // could not be seen.
    void buildsWithoutWarningsAndShowsItsTexts() {
        Fixture f;
        f.sampler->push(snapshot(desktop(0)));
        ProcessView view(f.services());
        QmlHarness qml;
        QVERIFY2(qml.createFromUrl(vantrel::mainWindowUrl(), {1060, 740}, withView(view)),
                 qPrintable(qml.warningText()));
        QCOMPARE(qml.window()->title(), QStringLiteral("后台管理器"));
        QCOMPARE(qml.window()->size(), QSize(1060, 740));
        QCOMPARE(qml.window()->minimumWidth(), 760);
        QVERIFY(qml.waitForFrame());
        // The snapshot pushed above is still waiting, because building the view and loading the
        // window do not take a sample.
        QVERIFY(qml.showsText("正在读取进程…"));
        qml.saveScreenshot("vantrel-loading");

        QVERIFY(refreshNow(view));
        QVERIFY(qml.waitForFrame());
        // The expected texts come from both the QML and the sample. "22 个进程" is the 26 rows of
        // `desktop` less the four foreground ones, and the path of syncthing appears with
        // /home/ada shortened to "~".
        const QStringList texts = {"后台管理器",
                                   "查看当前账户中运行的应用与后台进程",
                                   "整机 CPU",
                                   "应用",
                                   "后台进程",
                                   "列表内存合计",
                                   "后台",
                                   "全部",
                                   "进程名称",
                                   "CPU",
                                   "内存",
                                   "PID",
                                   "路径",
                                   "22 个进程",
                                   "约每 2 秒更新 · 一个 CPU 核心为 100%",
                                   "结束任务",
                                   "强制结束",
                                   "立即刷新",
                                   "暂停采样",
                                   "自动启动设置",
                                   "syncthing",
                                   "~/.local/bin/syncthing"};
        // The text is passed as the failure message, since the condition alone would not tell
        // which one is missing. The first missing text ends the test.
        for (const QString& text : texts)
            QVERIFY2(qml.showsText(text), qPrintable(text));
        // The loading text has to give way to the table, not stay beside it.
        QVERIFY(!qml.showsText("正在读取进程…"));
        QVERIFY(!qml.showsText("Firefox")); // a Dock application: not in the default scope
        // Checked at the end, so that warnings raised while the rows were filled in count as well
        // as those from loading.
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    // Ending a process takes two steps: the button only records a request in the view, which the
    // dialog shows, and a signal would need a second consent. This test stops at the dialog and
    // takes the way back.
    void clickingARowAndEndOpensTheConfirmation() {
        Fixture f;
        f.sampler->push(snapshot(desktop(0)));
        ProcessView view(f.services());
        // Ascending by pid fixes the row numbers used below; an order by CPU would depend on the
        // figures of the sample.
        view.setSortOrder({{vantrel::SortColumn::pid, true}});
        QmlHarness qml;
        QVERIFY(qml.createFromUrl(vantrel::mainWindowUrl(), {1060, 740}, withView(view)));
        QVERIFY(refreshNow(view));
        QVERIFY(qml.waitForFrame());
        QQuickItem* endButton = findByObjectName(qml.window()->contentItem(), "endButton");
        QVERIFY(endButton);
        // With no row selected there is nothing to end. This is the baseline for the check after
        // the click.
        QVERIFY(!endButton->isEnabled());

        // Row 0 by pid is systemd (protected); row 6 is baloo_file, which may be ended.
        QQuickItem* cell = tableCell(qml, 6, 0);
        QVERIFY(cell);
        // In the default scope the pids run 1104, 1111, 1112, 1130, 1287, 1320, 1402, which puts
        // 1402 at index 6. The foreground rows are left out, but their pids are higher and would
        // not move it.
        click(qml.window(), cell);
        QCOMPARE(view.selectedRow(), 6);
        QVERIFY(qml.waitForFrame());
        QVERIFY(qml.showsText("baloo_file · PID 1402 · 父进程 1104"));
        QVERIFY(qml.showsText("单个进程的 CPU 以一个核心为 100%"));
        QVERIFY(qml.showsText("定位"));
        QVERIFY(endButton->isEnabled());

        click(qml.window(), endButton);
        // The request is in the view as soon as the click is handled, while the dialog may need
        // further turns of the event loop to appear; hence a plain check here and a polling one
        // for the text.
        QVERIFY(view.hasTermination());
        QVERIFY(QTest::qWaitFor([&] { return qml.showsText("确认结束进程？"); }));
        QVERIFY(qml.showsText("baloo_file（PID 1402）将收到退出请求。"));
        QVERIFY(qml.showsText("取消"));
        qml.saveScreenshot("vantrel-confirmation");

        // "取消" drops the request and closes the dialog.
        const auto cancel = findVisibleTexts(qml.sceneRoot(), "取消");
        // Taking first() of an empty list is undefined, so a missing button has to end the test
        // here.
        QVERIFY(!cancel.isEmpty());
        click(qml.window(), cancel.first());
        QVERIFY(QTest::qWaitFor([&] { return !qml.showsText("确认结束进程？"); }));
        QVERIFY(!view.hasTermination());
        // Neither asking nor cancelling may have sent a signal to a process.
        QVERIFY(f.processes->signals().empty());
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    // Counts the calls to the sampler to tell whether a key press started a refresh. The figures
    // do not matter here, so one pushed snapshot is enough.
    void ctrlRRefreshesUnlessARefreshRuns() {
        Fixture f;
        f.sampler->push(snapshot(desktop(0)));
        ProcessView view(f.services());
        QmlHarness qml;
        QVERIFY(qml.createFromUrl(vantrel::mainWindowUrl(), {1060, 740}, withView(view)));
        QVERIFY(refreshNow(view));
        QCOMPARE(f.sampler->calls(), 1);

        // Created after the first refresh, so that one is not counted, and before the key press,
        // so that a quick answer is not missed. The count runs on through the test: the later
        // waitFor(2) means one more change, not two.
        testsupport::SignalWaiter applied(&view, &ProcessView::sampleChanged);
        QTest::keyClick(qml.window(), Qt::Key_R, Qt::ControlModifier);
        QVERIFY(applied.waitFor(1));
        QCOMPARE(f.sampler->calls(), 2);

        // Holding the sampler before the refresh starts keeps that refresh running until
        // release(), so the button and the shortcut can be tried in the meantime. The other way
        // round, the sample might already be finished.
        f.sampler->hold();
        QVERIFY(view.refresh());
        QQuickItem* refreshButton = findByObjectName(qml.window()->contentItem(), "refreshButton");
        QVERIFY(refreshButton);
        // The button dims once the refresh takes noticeably long, not for every short one.
        QVERIFY(refreshButton->isEnabled());
        // Polls while the event loop runs, which lets the delay of the button pass without a fixed
        // sleep.
        QTRY_VERIFY(!refreshButton->isEnabled());
        QTest::keyClick(qml.window(), Qt::Key_R, Qt::ControlModifier);
        f.sampler->release();
        QVERIFY(applied.waitFor(2));
        // One call from opening, one from the first Ctrl+R and one from refresh() make 3. A fourth
        // would mean that the key press during the running refresh had started or queued another.
        QCOMPARE(f.sampler->calls(), 3);
        QVERIFY(refreshButton->isEnabled());
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    // A refresh that changes figures, adds a process and drops another updates the rows
    // on screen in place: the rows that stayed keep their delegates and show their new
    // texts, the new row appears where its order puts it, the dropped one is gone.
    void refreshesUpdateTheRowsInPlace() {
        Fixture f;
        std::vector<ProcessRow> rows = desktop(0);
        f.sampler->push(snapshot(rows));
        ProcessView view(f.services());
        // Kate is a foreground process and would be missing from the default scope, so its removal
        // could not be observed there.
        view.setScope(vantrel::Scope::all);
        // With the pid order a changed CPU figure cannot move a row; only the added and the
        // dropped process shift positions.
        view.setSortOrder({{vantrel::SortColumn::pid, true}});
        QmlHarness qml;
        QVERIFY(qml.createFromUrl(vantrel::mainWindowUrl(), {1060, 740}, withView(view)));
        QVERIFY(refreshNow(view));
        QVERIFY(qml.waitForFrame());
        // By pid: systemd 1104, pipewire 1111, …
        QPointer<QQuickItem> systemd = tableCell(qml, 0, 0);
        // Held through a QPointer, which turns null if the delegate is destroyed. The comparison
        // after the refresh then fails instead of matching a new item that happens to reuse the
        // address.
        QVERIFY(systemd);
        QCOMPARE(systemd->property("text").toString(), QStringLiteral("systemd"));
        // Shows that Kate is on screen to begin with; otherwise its absence later would prove
        // nothing.
        QVERIFY(qml.showsText("Kate"));

        for (ProcessRow& r : rows)
            if (r.pid() == 1111)
                r.cpu = 55.4;
        std::erase_if(rows, [](const ProcessRow& r) { return r.pid() == 2210; });
        // Appended last although its pid belongs right after systemd: the place on screen has to
        // come from the sort, not from the order of the sample.
        rows.push_back(row({.pid = 1105,
                            .name = "newcomer",
                            .path = "/usr/bin/newcomer",
                            .cpu = 0.2,
                            .memory = 3 << 20,
                            .parent = 1104}));
        f.sampler->push(snapshot(rows));
        QVERIFY(refreshNow(view));
        QVERIFY(qml.waitForFrame());

        // Compares the items themselves, not their texts: a rebuilt table would show the same name
        // in a different delegate. Behind it the order is now 1104, 1105, 1111, so pipewire moves
        // from row 1 to row 2 and its CPU cell shows the new figure.
        QCOMPARE(tableCell(qml, 0, 0), systemd.data());
        QCOMPARE(tableCell(qml, 1, 0)->property("text").toString(), QStringLiteral("newcomer"));
        QCOMPARE(tableCell(qml, 2, 0)->property("text").toString(), QStringLiteral("pipewire"));
        QCOMPARE(tableCell(qml, 2, 1)->property("text").toString(), QStringLiteral("55.4%"));
        QVERIFY(!qml.showsText("Kate"));
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    // Samples are taken before the window exists, so the first frame already has a history of 32
    // of them to draw.
    void screenshotOfABusyDesktop() {
        Fixture f;
        const auto icon = [](const char* name) {
            return std::optional<QUrl>(
                kestrum::Symbols::applicationIconUrl(QString::fromLatin1(name)));
        };
        // The keys must equal the `bundlePath` strings in `desktop`, character for character, for
        // an answer to belong to its row. There is one for each of the four foreground
        // applications.
        f.iconAnswers["/usr/share/applications/firefox-esr.desktop"] = icon("internet-web-browser");
        f.iconAnswers["/usr/share/applications/org.kde.kate.desktop"] = icon("kate");
        f.iconAnswers["/usr/share/applications/org.kde.konsole.desktop"] =
            icon("utilities-terminal");
        f.iconAnswers["/usr/share/applications/thunderbird.desktop"] = icon("mail-client");
        // The second argument stays between 8 and 44: a sine of 14 around 22, plus a step of 0, 4
        // or 8. It is 22 at tick 0 and about 32.1 at tick 1. The last argument rises by 2 with
        // each snapshot, from 0 to 62.
        for (int tick = 0; tick < 32; ++tick)
            f.sampler->push(snapshot(desktop(tick),
                                     22 + 14 * std::sin(0.45 * tick) + (tick % 3) * 4, 2 * tick));
        ProcessView view(f.services());
        view.setScope(vantrel::Scope::all);
        // As many refreshes as snapshots were pushed, one after another, because a refresh asked
        // for while another runs is not carried out.
        for (int tick = 0; tick < 32; ++tick)
            QVERIFY(refreshNow(view));
        // Selection goes by row index, so it comes after the last refresh, when the order of the
        // rows is settled.
        view.selectRow(3);

        QmlHarness qml;
        QVERIFY(qml.createFromUrl(vantrel::mainWindowUrl(), {1060, 740}, withView(view)));
        QVERIFY(qml.waitForFrame());
        QVERIFY(findByObjectName(qml.window()->contentItem(), "trendChart")->isVisible());
        const QString path = qml.saveScreenshot("vantrel-window");
        // An empty path means that no file was written. The picture is the purpose of this test,
        // so that is a failure here, while the other tests ignore the result.
        QVERIFY2(!path.isEmpty(), "the screenshot could not be written");
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included below, after the full
// definition.
KESTRUM_QML_TEST_MAIN(ProcessWindowTest)

#include "ProcessWindowTest.moc"
