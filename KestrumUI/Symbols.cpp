// SPDX-License-Identifier: GPL-3.0-or-later
#include "KestrumUI/Symbols.h"

#include <QPixmap>

#include <algorithm>
#include <array>
#include <string_view>

namespace kestrum {
namespace {

using namespace std::string_view_literals;

struct SymbolMapping {
    std::string_view symbol;    // "arrow.clockwise"
    std::string_view themeIcon; // "view-refresh"
};

// Chosen by shape, not by name: several Breeze icons are colourful, and tinting turns
// them into the single-colour shape the views expect (see tintAsTemplate).
constexpr std::array table{
    // A generic program; shown in its own colours where an application has no icon.
    SymbolMapping{"app"sv, "application-x-executable"sv},
    SymbolMapping{"arrow.clockwise"sv, "view-refresh"sv},
    SymbolMapping{"arrow.right.circle"sv, "go-next"sv},
    SymbolMapping{"arrow.triangle.2.circlepath"sv, "media-playlist-repeat"sv},
    SymbolMapping{"arrow.turn.up.right"sv, "edit-redo"sv},
    // Used for "show in the file manager": Linux desktops draw that as an open folder.
    SymbolMapping{"arrow.up.right.square"sv, "document-open-folder"sv},
    SymbolMapping{"arrow.uturn.backward"sv, "edit-undo"sv},
    SymbolMapping{"bell"sv, "notifications"sv},
    SymbolMapping{"bell.badge"sv, "notifications"sv},
    SymbolMapping{"bell.badge.fill"sv, "preferences-desktop-notification-bell"sv},
    SymbolMapping{"bell.fill"sv, "preferences-desktop-notification"sv},
    SymbolMapping{"bell.slash"sv, "notifications-disabled"sv},
    SymbolMapping{"checkmark.circle"sv, "emblem-success"sv},
    SymbolMapping{"checkmark.circle.fill"sv, "emblem-success"sv},
    SymbolMapping{"clock.arrow.circlepath"sv, "view-history"sv},
    // The chip Breeze has is a photo-like picture that blurs into a square at caption
    // size; a gauge reads as "processor load" at any size.
    SymbolMapping{"cpu"sv, "speedometer"sv},
    SymbolMapping{"doc"sv, "text-x-generic"sv},
    SymbolMapping{"doc.on.doc"sv, "edit-copy"sv},
    SymbolMapping{"document.on.document"sv, "edit-copy"sv},
    SymbolMapping{"exclamationmark.circle"sv, "emblem-important"sv},
    SymbolMapping{"exclamationmark.octagon"sv, "emblem-error"sv},
    SymbolMapping{"exclamationmark.triangle"sv, "data-warning"sv},
    SymbolMapping{"eye"sv, "view-visible"sv},
    SymbolMapping{"eye.slash.fill"sv, "view-hidden"sv},
    // Breeze has no flame; the warm thermometer says "hot" as well.
    SymbolMapping{"flame"sv, "temperature-warm"sv},
    SymbolMapping{"folder"sv, "folder-symbolic"sv},
    SymbolMapping{"folder.badge.magnifyingglass"sv, "folder-saved-search-symbolic"sv},
    SymbolMapping{"folder.badge.plus"sv, "folder-new"sv},
    SymbolMapping{"folder.fill"sv, "folder"sv},
    SymbolMapping{"gear"sv, "emblem-system-symbolic"sv},
    SymbolMapping{"gearshape"sv, "emblem-system-symbolic"sv},
    SymbolMapping{"gearshape.fill"sv, "emblem-system-symbolic"sv},
    SymbolMapping{"hand.raised"sv, "hand"sv},
    SymbolMapping{"hand.tap"sv, "input-touchscreen"sv},
    SymbolMapping{"line.3.horizontal.decrease.circle"sv, "view-filter"sv},
    SymbolMapping{"lock.open.fill"sv, "object-unlocked"sv},
    SymbolMapping{"lock.shield.fill"sv, "security-high"sv},
    SymbolMapping{"macwindow"sv, "window"sv},
    SymbolMapping{"magnifyingglass"sv, "edit-find"sv},
    SymbolMapping{"map.fill"sv, "map-flat"sv},
    // A board with chips: the nearest Breeze has to a memory module.
    SymbolMapping{"memorychip"sv, "audio-card"sv},
    SymbolMapping{"pause"sv, "media-playback-pause"sv},
    SymbolMapping{"play"sv, "media-playback-start"sv},
    SymbolMapping{"power"sv, "system-shutdown"sv},
    SymbolMapping{"rectangle.3.group"sv, "view-multiple-objects"sv},
    SymbolMapping{"square.and.arrow.up"sv, "document-export"sv},
    SymbolMapping{"square.stack"sv, "dialog-layers"sv},
    SymbolMapping{"stop.circle"sv, "process-stop"sv},
    SymbolMapping{"tray"sv, "mail-folder-inbox"sv},
    SymbolMapping{"tray.full.fill"sv, "mail-inbox-symbolic"sv},
    SymbolMapping{"waveform.path.ecg"sv, "office-chart-line"sv},
    SymbolMapping{"xmark.circle.fill"sv, "window-close"sv},
    SymbolMapping{"xmark.octagon.fill"sv, "data-error"sv},
};

static_assert(std::ranges::is_sorted(table, {}, &SymbolMapping::symbol),
              "keep the symbol table sorted by symbol name");
static_assert(std::ranges::adjacent_find(table, {}, &SymbolMapping::symbol) == table.end(),
              "a symbol name appears twice");

// Breeze draws its monochrome icons in #232629; that much ink counts as full ink.
constexpr double breezeInkWhiteness = 0x23 / 255.0;

} // namespace

std::optional<QString> themeIconForSymbol(QStringView symbol) {
    const QByteArray key = symbol.toUtf8();
    const std::string_view name(key.constData(), static_cast<std::size_t>(key.size()));
    const auto it = std::ranges::lower_bound(table, name, {}, &SymbolMapping::symbol);
    if (it == table.end() || it->symbol != name)
        return std::nullopt;
    return QString::fromUtf8(it->themeIcon.data(), static_cast<qsizetype>(it->themeIcon.size()));
}

QIcon symbolIcon(QStringView symbol) {
    const auto name = themeIconForSymbol(symbol);
    return name ? QIcon::fromTheme(*name) : QIcon();
}

void tintAsTemplate(QImage& image, const QColor& tint) {
    if (image.isNull())
        return;
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb rgb = tint.rgb();
    const double tintAlpha = tint.alphaF();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const double whiteness = std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)}) / 255.0;
            const double ink = std::clamp((1.0 - whiteness) / (1.0 - breezeInkWhiteness), 0.0, 1.0);
            const double alpha = ink * (qAlpha(pixel) / 255.0) * tintAlpha;
            line[x] =
                qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), static_cast<int>(alpha * 255.0 + 0.5));
        }
    }
}

QImage renderIcon(const QIcon& icon, QSize size, std::optional<QColor> tint) {
    if (icon.isNull() || size.isEmpty())
        return {};
    QImage image = icon.pixmap(size, 1.0).toImage();
    // Raster icons never come larger than their largest file; the caller asked for a size.
    if (!image.isNull() && image.width() < size.width() && image.height() < size.height())
        image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (tint)
        tintAsTemplate(image, *tint);
    return image;
}

QUrl Symbols::url(const QString& symbol, const QColor& color) {
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(QStringLiteral("symbol"));
    url.setPath(QLatin1Char('/') + symbol);
    // The colour travels without its "#", which would start a URL fragment.
    if (color.isValid())
        url.setQuery(QStringLiteral("color=") + color.name(QColor::HexArgb).mid(1));
    return url;
}

bool Symbols::has(const QString& symbol) {
    return themeIconForSymbol(symbol).has_value();
}

QString Symbols::themeIconName(const QString& symbol) {
    return themeIconForSymbol(symbol).value_or(QString());
}

QStringList Symbols::names() {
    QStringList names;
    for (const SymbolMapping& mapping : table)
        names << QString::fromUtf8(mapping.symbol.data(),
                                   static_cast<qsizetype>(mapping.symbol.size()));
    return names;
}

QUrl Symbols::applicationIconUrl(const QString& iconValue) {
    // Encoded so that any path survives the trip through a URL unchanged.
    const QByteArray encoded =
        iconValue.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QUrl(QStringLiteral("image://appicon/") + QString::fromLatin1(encoded));
}

} // namespace kestrum
