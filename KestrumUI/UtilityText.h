// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text helpers for the views that Qt Quick's Text does not offer: middle elision over
// several lines, and a font family whose digits all have the same width.
//
// QML sees the singleton `UtilityText`:
//     text: UtilityText.elideMiddle(path, font, width, 2)
//     font.family: UtilityText.tabularDigitsFamily

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrum {

// `text` as it fits in at most `maxLines` lines of `width` pixels when wrapped at word
// boundaries or anywhere (Text.Wrap): unchanged when it fits, else its beginning, "…" and
// its end, keeping as much of both as fits. Never splits a character. Returns `text`
// unchanged while `width` is not positive (an item not laid out yet).
QString elideMiddle(const QString& text, const QFont& font, qreal width, int maxLines);

// The first of the application font, the suite's font and a few common families whose
// ten digits have one width at every weight the views use; the system's fixed-width
// font when none of them does.
QString tabularDigitsFamily();

class UtilityText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString tabularDigitsFamily READ digitsFamily CONSTANT)
    // The pixel size of the application's font as drawn: the size the user chose for the
    // desktop's text, from which the views derive all of theirs.
    Q_PROPERTY(qreal systemFontPixelSize READ systemFontPixelSize CONSTANT)
    // The application font's family, for text that switches between it and the digits'.
    Q_PROPERTY(QString applicationFontFamily READ applicationFontFamily CONSTANT)
public:
    using QObject::QObject;
    Q_INVOKABLE static QString elideMiddle(const QString& text, const QFont& font, qreal width,
                                           int maxLines) {
        return kestrum::elideMiddle(text, font, width, maxLines);
    }
    static QString digitsFamily() { return tabularDigitsFamily(); }
    static qreal systemFontPixelSize();
    static QString applicationFontFamily();
};

} // namespace kestrum
