// SPDX-License-Identifier: GPL-3.0-or-later
#include "KestrumUI/UtilityText.h"

#include "KestrumUI/QmlEngineSetup.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <vector>

namespace kestrum {
namespace {

// Shortens text by replacing its middle with an ellipsis until it fits a number of wrapped lines,
// and supplies font facts, including a family whose digits are equally wide. elideMiddle()
// searches for the longest fitting candidate, measuring each through lineCount().
// tabularDigitsFamily() tries families with digitsShareOneWidth() and keeps its first answer for
// the process, so an application font set later does not change it.
int lineCount(const QString& text, const QFont& font, qreal width, int stopAfter) {
    QTextLayout layout(text, font);
    QTextOption option;
    // Lets a long run without spaces, such as a path, break inside; otherwise it would overflow
    // while counting as one line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // One line past the limit settles the question, so the result is exact up to `stopAfter`
        // and otherwise `stopAfter` + 1.
        if (++lines > stopAfter)
            break;
    }
    layout.endLayout();
    return lines;
}

bool digitsShareOneWidth(const QString& family) {
    // Each weight can have its own glyph widths, so a family must pass in all three.
    for (const auto weight : {QFont::Normal, QFont::Medium, QFont::DemiBold}) {
        QFont font(family);
        font.setPixelSize(24);
        font.setWeight(weight);
        if (QFontInfo(font).family().compare(family, Qt::CaseInsensitive) != 0)
            return false; // not installed: the font database gave a substitute
        const QFontMetricsF metrics(font);
        const qreal width = metrics.horizontalAdvance(QLatin1Char('0'));
        for (char digit = '1'; digit <= '9'; ++digit)
            if (metrics.horizontalAdvance(QLatin1Char(digit)) != width)
                return false;
    }
    return true;
}

} // namespace

QString elideMiddle(const QString& text, const QFont& font, qreal width, int maxLines) {
    if (width <= 0 || maxLines < 1 || text.isEmpty())
        return text;
    if (lineCount(text, font, width, maxLines) <= maxLines)
        return text;

    // Cut only between whole characters (grapheme clusters).
    std::vector<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Collects 0 and every boundary up to the text's end, until the finder returns -1: n
    // characters give n + 1 entries.
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary())
        bounds.push_back(at);
    const auto graphemes = static_cast<qsizetype>(bounds.size()) - 1;
    // An odd character goes to the head: keeping 5 of 10 takes the first 3 and the last 2, cutting
    // from bounds[3] to bounds[8].
    const auto candidate = [&](qsizetype kept) {
        const qsizetype head = (kept + 1) / 2;
        const qsizetype tail = kept / 2;
        const qsizetype headEnd = bounds[static_cast<std::size_t>(head)];
        const qsizetype tailStart = bounds[static_cast<std::size_t>(graphemes - tail)];
        return text.left(headEnd) + QChar(0x2026) + text.mid(tailStart);
    };

    // The most characters that still fit; more characters never take fewer lines.
    qsizetype low = 0, high = graphemes - 1;
    while (low < high) {
        // Rounded up so that the range shrinks: with low 3 and high 4, rounding down would give 3
        // again and loop forever when it fits.
        const qsizetype mid = (low + high + 1) / 2;
        if (lineCount(candidate(mid), font, width, maxLines) <= maxLines)
            low = mid;
        else
            high = mid - 1;
    }
    // If not even one character fits beside it, this is the ellipsis alone.
    return candidate(low);
}

QString tabularDigitsFamily() {
    static const QString family = [] {
        const QStringList candidates{QGuiApplication::font().family(), suiteFontFamily(),
                                     QStringLiteral("DejaVu Sans"),
                                     QStringLiteral("Noto Sans Mono CJK SC")};
        for (const QString& candidate : candidates)
            if (!candidate.isEmpty() && digitsShareOneWidth(candidate))
                return candidate;
        // The last resort is taken without the digit test.
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    return family;
}

QString UtilityText::applicationFontFamily() {
    return QGuiApplication::font().family();
}

qreal UtilityText::systemFontPixelSize() {
    // QFontInfo answers in pixels whether the font was given in points or in pixels.
    const int pixels = QFontInfo(QGuiApplication::font()).pixelSize();
    return pixels > 0 ? pixels : 13;
}

} // namespace kestrum
