// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/QtSavePanel.h"

#include "platform/qt/QtUtf8.h"

#include <QDir>
#include <QFileDialog>
#include <QObject>
#include <QPointer>

namespace platform {

// Shows one file dialog at a time and hands its outcome to a callback: the chosen path, or nullopt
// on cancel. The public methods set up a dialog and pass it to open, which returns without waiting
// for the user; the dialog's finished signal later leads to finish, which clears the shared state
// and calls the callback.
struct QtSavePanel::Impl {
    QPointer<QFileDialog> dialog;
    Done pending;

    void finish(std::optional<std::string> result) {
        // The callback is moved out and both fields are cleared before it runs, so a callback that
        // opens another panel starts from an empty state.
        Done done = std::move(pending);
        pending = nullptr;
        if (dialog) {
            dialog->disconnect();
            dialog->hide();
            // Deferred, because finish also runs inside this dialog's own finished signal.
            dialog->deleteLater();
        }
        dialog = nullptr;
        if (done)
            done(std::move(result));
    }

    void open(QFileDialog* d, Done done) {
        finish(std::nullopt); // a newer dialog replaces an open one
        dialog = d;
        pending = std::move(done);
        QObject::connect(d, &QFileDialog::finished, d, [this, d](int result) {
            const QStringList files = d->selectedFiles();
            if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty())
                finish(files.first().toStdString());
            else
                finish(std::nullopt);
        });
        d->open();
    }
};

QtSavePanel::QtSavePanel() : d(std::make_unique<Impl>()) {}

QtSavePanel::~QtSavePanel() {
    // Destruction drops the callback without calling it. The dialog has no parent, so it is
    // deleted here.
    d->pending = nullptr;
    if (d->dialog) {
        d->dialog->disconnect();
        delete d->dialog.data();
    }
}

void QtSavePanel::save(const std::string& fileName, const FileType& type, Done done) {
    auto* dialog = new QFileDialog(nullptr);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(
        QStringLiteral("%1 (*.%2)")
            .arg(qStringFromUtf8(type.description), qStringFromUtf8(type.extension)));
    dialog->setDefaultSuffix(qStringFromUtf8(type.extension));
    dialog->setDirectory(QDir::homePath());
    dialog->selectFile(qStringFromUtf8(fileName));
    d->open(dialog, std::move(done));
}

void QtSavePanel::chooseFolder(const std::string& startFolder, Done done) {
    auto* dialog = new QFileDialog(nullptr);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setDirectory(startFolder.empty() ? QDir::homePath() : qStringFromUtf8(startFolder));
    d->open(dialog, std::move(done));
}

} // namespace platform
