// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own texts and dates in Chinese whatever the system's locale: the test runs in
// C.UTF-8 (see CMakeLists.txt). A Save dialog is drawn and saved as a screenshot.
#include "KestrumUI/QmlEngineSetup.h"

#include <QApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// Checks that dates, standard buttons and Qt's own file dialog come out in Chinese although the
// system locale is C. initTestCase runs first and installs the translations for the whole process;
// the other slots rely on that and install nothing themselves. When Qt's Chinese catalogue is
// absent, the skip there skips the other slots too. main creates a QApplication because the
// buttons and the dialog are widgets.
class ChineseTranslationsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // On a Chinese system the later checks could pass without the installation having done
        // anything, so the locale is pinned down first.
        QCOMPARE(QLocale::system().name(), QStringLiteral("C"));
        if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                           QStringLiteral("/qtbase_zh_CN.qm")))
            QSKIP("qtbase_zh_CN.qm is not installed (qt6-translations-l10n)");
        QVERIFY(kestrum::installChineseTranslations());
    }

    void datesAndWeekdaysAreChinese() {
        // A default-constructed QLocale is the application's default locale, not the system one
        // that initTestCase found to be C.
        QCOMPARE(QLocale().toString(QDate(2026, 12, 18), QStringLiteral("yyyy年M月d日 dddd")),
                 QStringLiteral("2026年12月18日 星期五"));
        // Day names count from Monday as 1 to Sunday as 7.
        QCOMPARE(QLocale().dayName(1), QStringLiteral("星期一"));
    }

    void standardButtonsAreChinese() {
        QDialogButtonBox box(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        QCOMPARE(box.button(QDialogButtonBox::Save)->text(), QStringLiteral("保存"));
    }

    void theSaveDialogIsChinese() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Each temporary QFile creates an empty file and closes it at the end of the statement.
        // The name filter set below matches the .csv one and not the .json one.
        for (const char* name : {"通知归档.csv", "通知归档.json"})
            QVERIFY(QFile(folder.filePath(QString::fromUtf8(name))).open(QIODevice::WriteOnly));
        QFileDialog dialog(nullptr, QString(), folder.path());
        // Qt's own widget dialog is needed here: a platform dialog would have no QPushButton
        // children to read and would bring its own texts.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("CSV (*.csv)"));
        dialog.selectFile(QStringLiteral("pelmora-history.csv"));
        dialog.resize(720, 420);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QStringList texts;
        for (const auto* button : dialog.findChildren<QPushButton*>())
            texts << button->text();
        // The label is accepted with or without its keyboard mnemonic. On failure the message
        // lists the texts of all the buttons found.
        QVERIFY2(texts.contains(QStringLiteral("保存(&S)")) ||
                     texts.contains(QStringLiteral("保存")),
                 qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY2(texts.contains(QStringLiteral("取消")), qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY(dialog.windowTitle().contains(QStringLiteral("另存为")) ||
                dialog.windowTitle().contains(QStringLiteral("保存")));
        // Saving an image does not create missing folders, so the directory is made first; mkpath
        // also succeeds when it already exists.
        QDir().mkpath(QStringLiteral(KESTRUM_SCREENSHOT_DIR));
        QVERIFY(dialog.grab().save(QStringLiteral(KESTRUM_SCREENSHOT_DIR) +
                                   QStringLiteral("/chinese-save-dialog.png")));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ChineseTranslationsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ChineseTranslationsTest.moc"
