#include "KestrumUI/tests/QmlHarness.h"
#include "testsupport/PrivateHome.h"

#include <QGuiApplication>
#include <QTest>

using kestrum::qmltest::QmlHarness;

class UtilityViewsTest : public QObject {
    Q_OBJECT
private slots:
    void smoke() {
        QmlHarness qml;
        QObject* root = qml.create(R"(
import QtQuick
import QtQuick.Layouts
import KestrumUI
ColumnLayout {
    UtilityHeader { title: "后台管理器"; subtitle: "查看当前账户中运行的应用与后台进程"; icon: "waveform.path.ecg"; tint: UtilityStyle.indigo }
    UtilityMetric { title: "整机 CPU"; value: "12.5%"; icon: "cpu"; tint: UtilityStyle.indigo }
    UtilityNotice { message: "已移动 3 项。"; warning: false }
    UtilityNotice { message: "已恢复 5 项，有 2 项需要处理。"; warning: true }
    Item { Layout.fillHeight: true }
}
)");
        QVERIFY(root);
        qml.saveScreenshot("smoke");
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }
};

KESTRUM_QML_TEST_MAIN(UtilityViewsTest)
#include "UtilityViewsTest.moc"
