#include "KestrumUI/Symbols.h"
#include "KestrumUI/tests/QmlHarness.h"
#include "testsupport/PrivateHome.h"
#include <QGuiApplication>
#include <QTest>
class SymbolsTest : public QObject { Q_OBJECT private slots: void none() {} };
KESTRUM_QML_TEST_MAIN(SymbolsTest)
#include "SymbolsTest.moc"
