// SPDX-License-Identifier: GPL-3.0-or-later
#include "KestrumUI/ImageProviders.h"

#include "KestrumUI/Symbols.h"
#include "platform/qt/QtUtf8.h"

#include <QFileInfo>
#include <QImageReader>
#include <QUrlQuery>

#include <string_view>

namespace kestrum {
namespace {

constexpr int defaultEdge = 32;

QSize sizeFor(const QSize& requested) {
    const int w = requested.width() > 0 ? requested.width() : requested.height();
    const int h = requested.height() > 0 ? requested.height() : requested.width();
    if (w <= 0 || h <= 0)
        return {defaultEdge, defaultEdge};
    return {w, h};
}

QIcon iconFromFile(const QString& path) {
    if (!QFileInfo(path).isFile())
        return {};
    // QIcon(path) never fails by itself; ask the image plugins whether they can read it.
    if (!QImageReader(path).canRead())
        return {};
    return QIcon(path);
}

QImage answer(QImage image, QSize* size) {
    if (size)
        *size = image.size();
    return image;
}

} // namespace

QIcon applicationIcon(const QString& iconValue) {
    const QString value = iconValue.trimmed();
    if (value.isEmpty())
        return {};
    if (value.startsWith(QLatin1Char('/')))
        return iconFromFile(value);
    // A relative path would be read against whatever the working folder happens to be.
    if (value.contains(QLatin1Char('/')))
        return {};

    QString name = value;
    for (const char* extension : {".png", ".svg", ".xpm"}) {
        if (name.endsWith(QLatin1String(extension), Qt::CaseInsensitive)) {
            name.chop(4);
            break;
        }
    }
    if (QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    // The old shared location that many programs still install their icon into.
    for (const char* extension : {".png", ".svg", ".xpm"}) {
        QIcon icon =
            iconFromFile(QStringLiteral("/usr/share/pixmaps/") + name + QLatin1String(extension));
        if (!icon.isNull())
            return icon;
    }
    return {};
}

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size,
                                         const QSize& requestedSize) {
    const qsizetype queryStart = id.indexOf(QLatin1Char('?'));
    const QString symbol = id.left(queryStart);
    std::optional<QColor> tint;
    if (queryStart >= 0) {
        const QUrlQuery query(id.mid(queryStart + 1));
        const QColor color(QLatin1Char('#') + query.queryItemValue(QStringLiteral("color")));
        if (color.isValid())
            tint = color;
    }
    return answer(renderIcon(symbolIcon(symbol), sizeFor(requestedSize), tint), size);
}

ApplicationIconProvider::ApplicationIconProvider()
    : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage ApplicationIconProvider::requestImage(const QString& id, QSize* size,
                                             const QSize& requestedSize) {
    const auto decoded = QByteArray::fromBase64Encoding(
        id.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    QIcon icon;
    // The bytes are the UTF-8 of the value applicationIconUrl() was given; the suite's one
    // decoder gives that value back whole (QString::fromUtf8 would drop a leading U+FEFF).
    if (decoded) {
        const QByteArray& bytes = decoded.decoded;
        icon = applicationIcon(platform::qStringFromUtf8(
            std::string_view(bytes.constData(), std::size_t(bytes.size()))));
    }
    if (icon.isNull())
        icon = symbolIcon(u"app");
    return answer(renderIcon(icon, sizeFor(requestedSize)), size);
}

} // namespace kestrum
