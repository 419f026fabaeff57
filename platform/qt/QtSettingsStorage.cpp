// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/QtSettingsStorage.h"

#include "platform/qt/QtUtf8.h"

#include <QByteArray>
#include <QSettings>

namespace platform {

QtSettingsStorage::QtSettingsStorage(std::string organization, std::string application)
    : organization_(std::move(organization)), application_(std::move(application)) {}

std::optional<std::string> QtSettingsStorage::read(std::string_view key) const {
    // A QSettings object per call: it reads the file afresh, so the value is what is on
    // disk now, and no object outlives the call.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                       qStringFromUtf8(organization_), qStringFromUtf8(application_));
    const QVariant value = settings.value(qStringFromUtf8(key));
    if (!value.isValid())
        return std::nullopt;
    const QByteArray bytes = value.toByteArray();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

bool QtSettingsStorage::write(std::string_view key, std::string_view bytes) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                       qStringFromUtf8(organization_), qStringFromUtf8(application_));
    settings.setValue(qStringFromUtf8(key), QByteArray(bytes.data(), qsizetype(bytes.size())));
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace platform
