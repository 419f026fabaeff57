// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Locale on Linux: QLocale, QDateTime and QCollator (ICU) for the user's locale and
// time zone. Thread-safe once constructed.

#include "platform/Locale.h"

#include <memory>

namespace platform {

class LinuxLocale final : public Locale {
public:
    // `localeName` such as "zh_CN"; empty means the process's locale (LANG, LC_ALL).
    explicit LinuxLocale(const std::string& localeName = {});
    ~LinuxLocale() override;

    std::string dayTitle(Instant instant, std::string_view pattern) const override;
    std::string timeOfDay(Instant instant) const override;
    Instant startOfDay(Instant instant) const override;
    CalendarDate localDate(Instant instant) const override;
    std::string percent(double value) const override;
    std::string byteCount(std::int64_t bytes, ByteCountStyle style) const override;
    int compareCaseInsensitive(std::string_view a, std::string_view b) const override;
    int compareStandard(std::string_view a, std::string_view b) const override;
    std::vector<std::size_t> standardOrder(const std::vector<std::string>& names) const override;
    bool containsStandard(std::string_view text, std::string_view needle) const override;

    // An LDML date pattern ("yyyy年M月d日 EEEE") in Qt's format language ("yyyy年M月d日 dddd").
    static std::string qtDateFormat(std::string_view ldmlPattern);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
