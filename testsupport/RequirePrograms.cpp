// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport/RequirePrograms.h"

#include <QStandardPaths>
#include <QString>

namespace testsupport {

// Collects the programs that QStandardPaths cannot find into one comma-separated text; that text
// staying empty, as it does for an empty list, is what yields std::nullopt.
std::optional<std::string> requirePrograms(const std::vector<std::string>& programs) {
    std::string missing;
    for (const auto& program : programs)
        if (QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty())
            missing += (missing.empty() ? "" : ", ") + program;
    if (missing.empty())
        return std::nullopt;
    return "needs " + missing + " (not on the PATH)";
}

} // namespace testsupport
