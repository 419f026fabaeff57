// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes as the stored settings, read the way the store reads them
// (JSON, then the settings record).
//  - Decoding must not crash, whatever the bytes.
//  - Settings that decode are stored as JSON that decodes to the very same settings (the
//    interval within one unit in the last place: see below).

#include "notification-core/NotifySettings.h"
#include "platform/JsonWriter.h"

#include <boost/json/parse.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

std::optional<pelmora::NotifySettings> read(std::string_view text) {
    boost::system::error_code error;
    const boost::json::value json = boost::json::parse(text, error);
    if (error)
        return std::nullopt;
    auto decoded = pelmora::decodeSettings(json);
    if (!decoded.ok())
        return std::nullopt;
    return std::move(decoded).value();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto settings = read(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!settings)
        return 0;
    const auto stored = read(platform::json::write(pelmora::toJson(*settings)));
    if (!stored)
        __builtin_trap();
    // Boost.JSON 1.81 reads a number to within one unit in the last place, not exactly:
    // the interval may move by that much through a store (and no further).
    auto same = *stored;
    if (std::nextafter(settings->pollIntervalSeconds, same.pollIntervalSeconds) ==
        same.pollIntervalSeconds)
        same.pollIntervalSeconds = settings->pollIntervalSeconds;
    if (same != *settings) {
        std::fprintf(stderr, "settings changed through a store: %.17g became %.17g\n",
                     settings->pollIntervalSeconds, stored->pollIntervalSeconds);
        __builtin_trap();
    }
    return 0;
}
