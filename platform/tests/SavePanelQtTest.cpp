// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/QtSavePanel.h"
#include "testsupport/PrivateHome.h"
#include "testsupport/SignalWaiter.h"

#include <QApplication>
#include <QFileDialog>
#include <QTest>

// Drives QtSavePanel through a real QFileDialog without a user. Each test opens a panel, waits
// until a visible dialog is found among the top-level widgets, accepts or rejects it, and then
// checks what the callback received. The answers are nested optionals: the outer one tells whether
// the callback ran, the inner one whether it brought a path.
class SavePanelQtTest : public QObject {
    Q_OBJECT
    static QFileDialog* openDialog() {
        // Hidden dialogs are passed over, and null means none is showing yet, which lets the tests
        // poll this.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                return d;
        return nullptr;
    }

private slots:
    void acceptedSaveAnswersThePath() {
        platform::QtSavePanel panel;
        std::optional<std::optional<std::string>> answer;
        panel.save("pelmora-history.csv", {"CSV", "csv"}, [&](auto path) { answer = path; });
        QVERIFY(testsupport::waitUntil([] { return openDialog() != nullptr; }));
        QFileDialog* dialog = openDialog();
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        const QString target = QDir::homePath() + "/out.csv";
        dialog->selectFile(target);
        // QFileDialog::accept is protected, so it is invoked by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
        QVERIFY(testsupport::waitUntil([&] { return answer.has_value(); }));
        QVERIFY(answer->has_value());
        QCOMPARE(QString::fromStdString(**answer), target);
    }

    void secondDialogCancelsTheFirst() {
        platform::QtSavePanel panel;
        std::optional<std::optional<std::string>> first, second;
        panel.chooseFolder({}, [&](auto path) { first = path; });
        panel.chooseFolder({}, [&](auto path) { second = path; });
        // There is no wait here: the first callback must have run, without a path, by the time the
        // second call returns.
        QVERIFY(first.has_value());
        QVERIFY(!first->has_value());
        QVERIFY(!second.has_value());
        QVERIFY(testsupport::waitUntil([] { return openDialog() != nullptr; }));
        QMetaObject::invokeMethod(openDialog(), "reject");
        QVERIFY(testsupport::waitUntil([&] { return second.has_value(); }));
        QVERIFY(!second->has_value());
    }
};

int main(int argc, char** argv) {
    // Comes before QApplication, so it is in place when Qt starts and is destroyed after it.
    testsupport::PrivateHome home;
    QApplication app(argc, argv);
    SavePanelQtTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SavePanelQtTest.moc"
