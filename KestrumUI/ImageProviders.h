// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Image providers that kestrum::setupEngine() installs in every engine:
//
//   image://symbol/<symbol>[?color=AARRGGBB]   a symbol of the suite's table (Symbols.h),
//                                              tinted as a template when a colour is given;
//                                              an unknown symbol gives an empty image
//   image://appicon/<base64url of Icon value>  an application's icon from its desktop
//                                              entry's Icon value, else the "app" symbol
//
// Build the URLs with Symbols.url() and Symbols.applicationIconUrl(). Both providers draw
// at the Image's sourceSize (32 × 32 when none is set).

#include <QIcon>
#include <QQuickImageProvider>
#include <QString>

namespace kestrum {

// The icon a desktop entry's Icon value names: an absolute path to an image file, or an
// icon name looked up in the icon theme (a trailing ".png", ".svg" or ".xpm" is dropped,
// as many entries carry one) and then in /usr/share/pixmaps. A null icon when the value
// is empty, is a relative path, or names nothing that loads.
QIcon applicationIcon(const QString& iconValue);

class SymbolImageProvider final : public QQuickImageProvider {
public:
    SymbolImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

class ApplicationIconProvider final : public QQuickImageProvider {
public:
    ApplicationIconProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace kestrum
