// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/SettingsRow.h"

#include "notification-core/NotificationRecord.h"
#include "notification-core/TextHash.h"

#include <unordered_map>

namespace pelmora {

namespace {

// Length in bytes of the horizontal white space that begins at `s[i]` (the tab and the
// characters of Unicode category Zs, in UTF-8), or 0.
std::size_t spaceAt(std::string_view s, std::size_t i) {
    // Reads past the end give 0, which matches no pattern below, so a sequence cut short counts as
    // no space.
    const auto byte = [&](std::size_t k) -> unsigned {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
    };
    const unsigned b0 = byte(0);
    if (b0 == 0x09 || b0 == 0x20)
        return 1;
    if (b0 == 0xC2 && byte(1) == 0xA0) // U+00A0
        return 2;
    if (b0 == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) // U+1680
        return 3;
    if (b0 == 0xE2 && byte(1) == 0x80 &&
        ((byte(2) >= 0x80 && byte(2) <= 0x8A) || byte(2) == 0xAF)) // U+2000…U+200A, U+202F
        return 3;
    if (b0 == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) // U+205F
        return 3;
    if (b0 == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) // U+3000
        return 3;
    return 0;
}

// Length in bytes of the horizontal white space that ends just before `s[end]`, or 0.
std::size_t spaceBefore(std::string_view s, std::size_t end) {
    // The space found must be exactly as long as the distance to the end, so a shorter space
    // further left is not mistaken for one that touches it.
    for (std::size_t len = 1; len <= 3 && len <= end; ++len)
        if (spaceAt(s, end - len) == len)
            return len;
    return 0;
}

std::string_view trimmed(std::string_view s) {
    std::size_t begin = 0, end = s.size();
    while (begin < end) {
        const std::size_t n = spaceAt(s.substr(0, end), begin);
        if (n == 0)
            break;
        begin += n;
    }
    // Works only on what the first loop left, so a text of nothing but spaces ends up empty with
    // begin equal to end.
    while (end > begin) {
        const std::size_t n = spaceBefore(s.substr(begin, end - begin), end - begin);
        if (n == 0)
            break;
        end -= n;
    }
    return s.substr(begin, end - begin);
}

} // namespace

std::optional<SettingsRow> SettingsRow::fromLabel(std::string_view label) {
    static constexpr std::string_view ideographicComma = "\xE3\x80\x81"; // 、
    static constexpr std::string_view commaSpace = ", ";
    // The ideographic comma wins wherever it stands: "A, B、Banners" gives the name "A, B". Only a
    // label without one is split at the first ", ", so "Mail, Banners, Sounds" gives "Mail" and
    // "Banners, Sounds".
    std::string_view separator = ideographicComma;
    std::size_t at = label.find(ideographicComma);
    if (at == std::string_view::npos) {
        separator = commaSpace;
        at = label.find(commaSpace);
    }
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view name = trimmed(label.substr(0, at));
    // The separators differ in length, three bytes against two, so the summary starts after the
    // one actually found.
    const std::string_view summary = trimmed(label.substr(at + separator.size()));
    if (name.empty() || summary.empty())
        return std::nullopt;
    return SettingsRow{std::string(label), std::string(name), std::string(summary)};
}

std::vector<SettingsRow> SettingsRow::actionable(const std::vector<SettingsRow>& rows) {
    // The keys are views into the names held by rows, which stays unchanged while the map is in
    // use.
    std::unordered_map<std::string_view, int, TextHash> counts;
    for (const auto& row : rows)
        ++counts[row.name];
    std::vector<SettingsRow> result;
    // Needs the finished counts, hence a second pass: Mail, Notes, Mail leaves only Notes, where a
    // single pass would already have let the first Mail through.
    for (const auto& row : rows)
        if (counts[row.name] == 1)
            result.push_back(row);
    return result;
}

} // namespace pelmora

std::size_t
std::hash<pelmora::SettingsRow>::operator()(const pelmora::SettingsRow& row) const noexcept {
    std::hash<std::string> text;
    // Covers the same three fields that the defaulted equality compares, so equal rows get equal
    // hashes; a field added to one belongs in the other.
    std::size_t seed = text(row.label);
    pelmora::hashCombine(seed, text(row.name));
    pelmora::hashCombine(seed, text(row.summary));
    return seed;
}
