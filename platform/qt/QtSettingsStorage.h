// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SettingsStorage on Linux: QSettings in its native format (an INI file,
// $XDG_CONFIG_HOME/<organization>/<application>.conf), values stored as byte arrays.

#include "platform/SettingsStorage.h"

namespace platform {

class QtSettingsStorage final : public SettingsStorage {
public:
    QtSettingsStorage(std::string organization, std::string application);

    std::optional<std::string> read(std::string_view key) const override;
    bool write(std::string_view key, std::string_view bytes) override;

private:
    std::string organization_;
    std::string application_;
};

} // namespace platform
