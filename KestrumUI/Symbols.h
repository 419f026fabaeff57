// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The suite's symbol table. The views name their pictures by what they show, with short
// dotted symbol names ("arrow.clockwise", "memorychip", …), never by a theme's file
// names: a view then reads the same whichever theme draws it, and choosing a better icon
// is one row here. Each name maps to one freedesktop icon of the Breeze theme, which
// kestrum::setupEngine() makes the process's icon theme.
//
// A symbol is drawn like a template image: in its own colours when no tint is given, or
// as a single-colour shape in the tint. Tinting keeps the icon's light inner details (the
// check inside a badge, the "!" inside a triangle) as holes, so colourful Breeze icons
// read as symbols too.
//
// To add a symbol: add one row to the table in Symbols.cpp, keeping it sorted by symbol
// name; the tests then check that its icon really loads.
//
// QML sees the singleton `Symbols`:
//     Image { source: Symbols.url("cpu", UtilityStyle.indigo) }   // or SymbolImage { }
//     Symbols.has("cpu"), Symbols.themeIconName("cpu")

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestrum {

// The theme icon name of a symbol; nullopt for a name the table does not hold.
std::optional<QString> themeIconForSymbol(QStringView symbol);

// The icon of a symbol from the current icon theme; a null icon for an unknown name.
QIcon symbolIcon(QStringView symbol);

// `icon` drawn at `size` pixels, in its own colours, or as a template in `tint`.
// A null icon gives a null image.
QImage renderIcon(const QIcon& icon, QSize size, std::optional<QColor> tint = std::nullopt);

// Turns an image into a template in place: each pixel becomes `tint`, with an opacity
// that follows how much ink the pixel carries (white and transparent carry none).
void tintAsTemplate(QImage& image, const QColor& tint);

// The QML singleton.
class Symbols : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // "image://symbol/<name>", with "?color=<#AARRGGBB without #>" when `color` is valid.
    Q_INVOKABLE static QUrl url(const QString& symbol, const QColor& color = QColor());
    Q_INVOKABLE static bool has(const QString& symbol);
    // The freedesktop icon name, or an empty string for an unknown symbol.
    Q_INVOKABLE static QString themeIconName(const QString& symbol);
    // Every symbol name of the table, in order.
    Q_INVOKABLE static QStringList names();
    // "image://appicon/…" for a desktop entry's Icon value (a theme name or an absolute
    // path); the image falls back to the "app" symbol when the value gives none.
    Q_INVOKABLE static QUrl applicationIconUrl(const QString& iconValue);
};

} // namespace kestrum
