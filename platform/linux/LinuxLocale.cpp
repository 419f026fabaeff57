// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/LinuxLocale.h"

#include "platform/qt/QtUtf8.h"

#include <QCollator>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <algorithm>

namespace platform {

namespace {

qint64 msecs(Instant t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

QDateTime local(Instant t) {
    return QDateTime::fromMSecsSinceEpoch(msecs(t), Qt::LocalTime);
}

// Folds case and strips diacritics, so that "Éclair" contains "ecl".
QString searchForm(std::string_view s) {
    const QString decomposed = qStringFromUtf8(s).normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (!c.isMark())
            out.append(c);
    }
    return out.toCaseFolded();
}

} // namespace

struct LinuxLocale::Impl {
    QLocale locale;
    QCollator caseInsensitive;
    QCollator standard;
};

LinuxLocale::LinuxLocale(const std::string& localeName) : d(std::make_unique<Impl>()) {
    d->locale = localeName.empty() ? QLocale::system() : QLocale(qStringFromUtf8(localeName));
    // QCollator compares by code point in the C locale (LANG=C.UTF-8): "B" before "a",
    // "file10" before "file2". ICU's English collation is its untailored root collation,
    // which keeps the comparisons' rules in a locale that has no collation of its own.
    const QLocale collation =
        d->locale.language() == QLocale::C ? QLocale(QLocale::English) : d->locale;
    d->caseInsensitive = QCollator(collation);
    d->caseInsensitive.setCaseSensitivity(Qt::CaseInsensitive);
    d->standard = QCollator(collation);
    d->standard.setCaseSensitivity(Qt::CaseInsensitive);
    d->standard.setNumericMode(true);
    // QCollator builds its ICU collator lazily on first use; do it now so that the
    // const calls below never initialise shared state from two threads at once.
    (void)d->caseInsensitive.compare(QStringLiteral("a"), QStringLiteral("b"));
    (void)d->standard.compare(QStringLiteral("a"), QStringLiteral("b"));
}

LinuxLocale::~LinuxLocale() = default;

std::string LinuxLocale::qtDateFormat(std::string_view p) {
    std::string out;
    for (std::size_t i = 0; i < p.size();) {
        const char c = p[i];
        if (c == '\'') { // quoted literal: copy through up to the closing quote
            std::size_t j = p.find('\'', i + 1);
            if (j == std::string_view::npos)
                j = p.size() - 1;
            out.append(p.substr(i, j - i + 1));
            i = j + 1;
            continue;
        }
        std::size_t run = 1;
        while (i + run < p.size() && p[i + run] == c)
            ++run;
        switch (c) {
        case 'E':
            out += run >= 4 ? "dddd" : "ddd";
            break;
        case 'y':
            out += run == 2 ? "yy" : "yyyy";
            break;
        case 'a':
            out += "AP";
            break;
        default:
            out.append(p.substr(i, run));
            break;
        }
        i += run;
    }
    return out;
}

std::string LinuxLocale::dayTitle(Instant instant, std::string_view pattern) const {
    return d->locale.toString(local(instant), qStringFromUtf8(qtDateFormat(pattern))).toStdString();
}

std::string LinuxLocale::timeOfDay(Instant instant) const {
    return d->locale.toString(local(instant).time(), QLocale::ShortFormat).toStdString();
}

Instant LinuxLocale::startOfDay(Instant instant) const {
    const QDateTime midnight = local(instant).date().startOfDay(Qt::LocalTime);
    return Instant(std::chrono::milliseconds(midnight.toMSecsSinceEpoch()));
}

CalendarDate LinuxLocale::localDate(Instant instant) const {
    const QDate date = local(instant).date();
    return {date.year(), date.month(), date.day()};
}

std::string LinuxLocale::percent(double value) const {
    return d->locale.toString(value, 'f', 1).toStdString() + "%";
}

std::string LinuxLocale::byteCount(std::int64_t bytes, ByteCountStyle style) const {
    const bool file = style == ByteCountStyle::File;
    // Below one kilobyte Qt writes the locale's word for bytes ("0 字节", "999 bytes"),
    // beside unit symbols ("104.0 kB") everywhere else: small counts take the symbol
    // "B" instead, so a column of sizes reads in one unit family.
    const std::int64_t kilo = file ? 1000 : 1024;
    if (bytes > -kilo && bytes < kilo)
        return d->locale.toString(qlonglong(bytes)).toStdString() + " B";
    const auto format = file ? QLocale::DataSizeSIFormat : QLocale::DataSizeTraditionalFormat;
    return d->locale.formattedDataSize(bytes, 1, format).toStdString();
}

int LinuxLocale::compareCaseInsensitive(std::string_view a, std::string_view b) const {
    return d->caseInsensitive.compare(qStringFromUtf8(a), qStringFromUtf8(b));
}

int LinuxLocale::compareStandard(std::string_view a, std::string_view b) const {
    return d->standard.compare(qStringFromUtf8(a), qStringFromUtf8(b));
}

std::vector<std::size_t> LinuxLocale::standardOrder(const std::vector<std::string>& names) const {
    std::vector<QCollatorSortKey> keys;
    keys.reserve(names.size());
    for (const auto& n : names)
        keys.push_back(d->standard.sortKey(qStringFromUtf8(n)));
    std::vector<std::size_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return keys[x].compare(keys[y]) < 0; });
    return order;
}

bool LinuxLocale::containsStandard(std::string_view text, std::string_view needle) const {
    return searchForm(text).contains(searchForm(needle));
}

} // namespace platform
