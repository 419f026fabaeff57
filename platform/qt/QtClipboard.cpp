// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/QtClipboard.h"

#include "platform/qt/QtUtf8.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace platform {

namespace {

// Puts text on the general clipboard and reads it back through QClipboard. Both directions ask
// here for the clipboard first; a null answer, given when the application object is absent or is
// no QGuiApplication, turns into false or nullopt.
QClipboard* clipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
               ? QGuiApplication::clipboard()
               : nullptr;
}

} // namespace

bool QtClipboard::setText(const std::string& text) {
    QClipboard* board = clipboard();
    if (!board)
        return false;
    // A fresh QMimeData holds the text alone, so nothing of the previous content stays.
    auto* data = new QMimeData;
    data->setText(qStringFromUtf8(text));
    // The clipboard takes ownership of data, so it is not deleted here.
    board->setMimeData(data, QClipboard::Clipboard);
    return true;
}

std::optional<std::string> QtClipboard::text() const {
    QClipboard* board = clipboard();
    if (!board)
        return std::nullopt;
    const QMimeData* data = board->mimeData(QClipboard::Clipboard);
    // Content with no text form, such as an image alone, gives nullopt.
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text().toStdString();
}

} // namespace platform
