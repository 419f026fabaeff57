// SPDX-License-Identifier: GPL-3.0-or-later
// The store's settings and its scalar properties: each signals only a real change.
#include "Pelmora/NotifyStore.h"

#include "platform/JsonWriter.h"
#include "platform/qt/QtUtf8.h"

#include <boost/json/parse.hpp>

#include <cmath>

namespace pelmora {

using platform::qStringFromUtf8;

// ---------------------------------------------------------------------------------------
// Settings

void NotifyStore::loadSettings() {
    // Defaults go in first, so each early return below leaves a complete set: nothing stored, text
    // that is not JSON, or JSON that decodeSettings() rejects. No signal is emitted and nothing is
    // written back.
    settings_ = NotifySettings();
    const auto stored = services_.preferences.read(settingsKey);
    if (!stored)
        return;
    boost::system::error_code error;
    // This overload reports malformed text through the error code; the one without it would throw.
    const boost::json::value json = boost::json::parse(*stored, error);
    if (error)
        return;
    if (auto decoded = decodeSettings(json); decoded.ok())
        settings_ = std::move(decoded).value();
}

void NotifyStore::persistSettings() {
    services_.preferences.write(settingsKey, platform::json::write(toJson(settings_)));
}

void NotifyStore::setSettings(const NotifySettings& settings) {
    // JSON has no NaN or infinity: such an interval would be stored as null, and stored
    // settings that do not decode are all dropped at the next start, the muted list
    // with them. The assignment is refused and the settings stay as they were.
    if (!std::isfinite(settings.pollIntervalSeconds))
        return;
    // Both comparisons have to come before the assignment, which makes the two sides equal.
    const bool mutedChanged = settings.mutedBundleIDs != settings_.mutedBundleIDs;
    const bool changed = settings != settings_;
    settings_ = settings;
    persistSettings(); // every assignment is stored, even one that changes nothing
    // Only the muted set feeds the derived lists. They are brought up to date before
    // settingsChanged(), so a slot that reads them finds them matching the new settings.
    if (mutedChanged)
        refresh(MutedChanged);
    if (changed)
        emit settingsChanged();
}

// The counterpart of setSettingsValue(). A setting added to NotifySettings has to be copied in
// both, or a round trip through the views puts it back to its default.
SettingsValue NotifyStore::settingsValue() const {
    SettingsValue v;
    v.mutedBundleIDs = mutedBundleIDs();
    v.defaultTodayOnly = settings_.defaultTodayOnly;
    v.pollIntervalSeconds = settings_.pollIntervalSeconds;
    v.showMenuBarCount = settings_.showMenuBarCount;
    return v;
}

void NotifyStore::setSettingsValue(const SettingsValue& value) {
    // Built from the defaults and not from settings_: the value replaces the settings as a whole.
    NotifySettings s;
    for (const auto& id : value.mutedBundleIDs)
        s.mutedBundleIDs.insert(id.toStdString());
    s.defaultTodayOnly = value.defaultTodayOnly;
    s.pollIntervalSeconds = value.pollIntervalSeconds;
    s.showMenuBarCount = value.showMenuBarCount;
    setSettings(s);
}

QStringList NotifyStore::mutedBundleIDs() const {
    QStringList ids;
    for (const auto& id : settings_.mutedBundleIDs)
        ids.append(qStringFromUtf8(id));
    return ids;
}

void NotifyStore::setDefaultTodayOnly(bool on) {
    // The single setters change one field of a copy and hand it to setSettings(), so the finite
    // check, the storing and the signal stay in one place. Assigning the present value still
    // writes but signals nothing.
    auto s = settings_;
    s.defaultTodayOnly = on;
    setSettings(s);
}

void NotifyStore::setPollIntervalSeconds(double seconds) {
    auto s = settings_;
    s.pollIntervalSeconds = seconds;
    setSettings(s);
}

void NotifyStore::setShowMenuBarCount(bool on) {
    auto s = settings_;
    s.showMenuBarCount = on;
    setSettings(s);
}

// ---------------------------------------------------------------------------------------
// Filter members and other scalar state

QString NotifyStore::accessStatusRaw() const {
    return qStringFromUtf8(rawValue(accessStatus_));
}
QString NotifyStore::accessHeadline() const {
    return qStringFromUtf8(headline(accessStatus_));
}

void NotifyStore::setAccessStatus(DBAccessStatus status) {
    if (status == accessStatus_)
        return;
    accessStatus_ = status;
    emit accessStatusChanged();
}

void NotifyStore::setIsPolling(bool on) {
    if (on == isPolling_)
        return;
    isPolling_ = on;
    emit isPollingChanged();
}

QString NotifyStore::recorderStatusText() const {
    // Chosen afresh on each call, so the text follows the recorder's running state.
    return recording_.running() ? recording_.statusText() : recording_.panelLine();
}

QString NotifyStore::searchText() const {
    return qStringFromUtf8(filter_.searchText);
}

void NotifyStore::setSearchText(const QString& text) {
    std::string value = text.toStdString();
    if (value == filter_.searchText)
        return;
    // Records are matched by the prepared query, while the raw text is kept for the views. An edit
    // that leaves the prepared form as it was skips the refresh but still signals the new text.
    const std::string before = prepareQuery(filter_.searchText);
    const std::string after = prepareQuery(value);
    // Has to precede refresh(), which builds its filter from filter_. With Narrowed only the rows
    // already listed are searched: for prepared queries, "mai" to "mail" narrows, "mail" to "mai"
    // goes over all records again. An empty query is contained in each other one, so the first
    // letters typed narrow too.
    filter_.searchText = std::move(value);
    // Typing on narrows the list: what passes the longer query passed the shorter one.
    if (after != before)
        refresh(FilterChanged | (after.find(before) != std::string::npos ? Narrowed : 0u));
    emit searchTextChanged();
}

QVariant NotifyStore::selectedBundleIDValue() const {
    // An invalid QVariant stands for no selection, here and in the setter.
    if (!filter_.selectedBundleID)
        return {};
    return qStringFromUtf8(*filter_.selectedBundleID);
}

void NotifyStore::setSelectedBundleIDValue(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        setSelectedBundleID(std::nullopt);
    else
        setSelectedBundleID(value.toString().toStdString());
}

void NotifyStore::setSelectedBundleID(std::optional<std::string> bundleID) {
    if (bundleID == filter_.selectedBundleID)
        return;
    // Stored first, as refresh() reads it, and signalled last, when the list already fits.
    // Narrowed is not passed: another identifier may let in records that the present list lacks.
    filter_.selectedBundleID = std::move(bundleID);
    refresh(FilterChanged);
    emit selectedBundleIDChanged();
}

void NotifyStore::setTodayOnly(bool on) {
    if (on == filter_.todayOnly)
        return;
    filter_.todayOnly = on;
    refresh(FilterChanged);
    emit todayOnlyChanged();
}

void NotifyStore::setShowMuted(bool on) {
    if (on == filter_.showMuted)
        return;
    filter_.showMuted = on;
    // With no muted identifiers the switch cannot change which records pass, so the rebuild is
    // spared. The flag is kept all the same and takes effect when the next muting refreshes the
    // list.
    if (!settings_.mutedBundleIDs.empty())
        refresh(FilterChanged);
    emit showMutedChanged();
}

QDateTime NotifyStore::lastPolledAtValue() const {
    if (!lastPolledAt_)
        return {};
    // The cast drops what is below a millisecond: 1.2349 s becomes 1234.
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(lastPolledAt_->time_since_epoch())
            .count(),
        Qt::UTC);
}

void NotifyStore::setPendingSearchFocusRequest(bool on) {
    // A request stays pending until it is set to false. A second one made before that emits
    // nothing.
    if (on == pendingSearchFocusRequest_)
        return;
    pendingSearchFocusRequest_ = on;
    emit pendingSearchFocusRequestChanged();
}

void NotifyStore::setPendingExportRequest(bool on) {
    if (on == pendingExportRequest_)
        return;
    pendingExportRequest_ = on;
    emit pendingExportRequestChanged();
}

void NotifyStore::setOnOpenMainWindowRequested(std::function<void()> callback) {
    // Replaces the earlier callback; an empty one turns requestOpenMainWindow() into a call
    // without effect.
    openMainWindow_ = std::move(callback);
}

void NotifyStore::requestOpenMainWindow() {
    if (openMainWindow_)
        openMainWindow_();
}

} // namespace pelmora
