// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/SettingsAccessibility.h"

#include <algorithm>
#include <unordered_map>

namespace pelmora {

using platform::AXError;
using platform::AXUIElement;

namespace {

// Works the settings application through its accessibility tree to list the notification rows and
// set one application's switch. setNotifications() is the whole path: it gets the application and
// its rows, presses the one matching row, finds the switch, presses it if needed, waits for the
// wanted value, then goes back and lists again. Each waiting step is a loop that makes a full pass
// and then asks pauseBefore() whether another may follow. Passes search again from the window
// rather than keep elements, because the page changes underneath.
constexpr std::string_view labelAttributes[] = {"AXTitle", "AXDescription", "AXLabel", "AXHelp"};

bool isMainPaneID(std::string_view id) {
    return std::ranges::find(SettingsAccessibility::mainPaneIDs, id) !=
           std::end(SettingsAccessibility::mainPaneIDs);
}

} // namespace

std::string_view description(NotificationControlError error) {
    switch (error) {
    case NotificationControlError::permission:
        return "请先在系统设置中授予 Pelmora 辅助功能权限。";
    case NotificationControlError::settingsUnavailable:
        return "暂时无法读取系统通知列表。请重试，或在系统设置中操作。";
    case NotificationControlError::appUnavailable:
        return "系统列表中的应用条目已变化或出现同名项。请刷新列表后重试。";
    case NotificationControlError::switchUnavailable:
        return "无法确认此应用的系统通知开关。请在系统设置中操作。";
    case NotificationControlError::changeUnverified:
        return "系统未确认开关已达到所选状态，请在系统设置中查看。";
    }
    // Reached only for a value outside the enumerators. The other results view string literals, so
    // they stay valid for the whole program.
    return {};
}

bool SettingsAccessibility::isCancelled() const {
    return cancelled_ != nullptr && cancelled_->load();
}

std::chrono::steady_clock::time_point SettingsAccessibility::phaseEnd() const {
    // phaseDeadline counts fractional seconds, which the clock's own duration does not take
    // without an explicit cast.
    return client_.monotonicNow() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(phaseDeadline);
}

bool SettingsAccessibility::pauseBefore(std::chrono::steady_clock::time_point deadline) const {
    // Cancellation is checked on both sides of the sleep: before it to save the pause, after it to
    // catch a request made meanwhile. With 5 seconds and pauses of 0.15, a phase makes at most 34
    // passes, the last starting no earlier than 4.95 seconds in.
    if (isCancelled())
        return false;
    client_.sleep(pollPause);
    return !isCancelled() && client_.monotonicNow() < deadline;
}

ControlResult<AXUIElement> SettingsAccessibility::settingsApp() const {
    const auto deadline = phaseEnd();
    for (;;) {
        // Asked before any pause, so a running application is returned at once. Nothing here
        // launches one; the loop only waits for it to appear.
        const auto processes = client_.runningApplications(settingsIdentifier);
        if (!processes.empty()) {
            AXUIElement application = client_.createApplicationElement(processes.front());
            // Every later request to this process waits at most this long.
            client_.setMessagingTimeout(application, messagingTimeout);
            return application;
        }
        if (!pauseBefore(deadline))
            return NotificationControlError::settingsUnavailable;
    }
}

std::optional<AXUIElement> SettingsAccessibility::window(const AXUIElement& application) const {
    auto windows = client_.elementsAttribute(application, "AXWindows");
    if (!windows || windows->empty())
        return std::nullopt;
    for (const auto& w : *windows)
        if (client_.stringAttribute(w, "AXIdentifier") == mainWindowID)
            return w;
    return windows->front();
}

std::vector<AXUIElement> SettingsAccessibility::descendants(const AXUIElement& root) const {
    std::vector<AXUIElement> all{root};
    // The list is both the result and the queue of elements to expand. It is walked by index
    // because the insertion may reallocate it. The limit is checked between expansions: 1999
    // elements plus 50 children end the walk at 2049. It also ends a walk over a tree that loops
    // back on itself.
    for (std::size_t i = 0; i < all.size() && all.size() < walkLimit; ++i) {
        auto children = client_.elementsAttribute(all[i], "AXChildren");
        if (!children)
            continue;
        all.insert(all.end(), std::make_move_iterator(children->begin()),
                   std::make_move_iterator(children->end()));
    }
    return all;
}

std::optional<AXUIElement> SettingsAccessibility::scrollArea(const AXUIElement& element) const {
    AXUIElement current = element;
    for (int climbed = 0; climbed < climbLimit; ++climbed) {
        if (client_.stringAttribute(current, "AXRole") == "AXScrollArea")
            return current;
        auto parent = client_.elementAttribute(current, "AXParent");
        if (!parent)
            return std::nullopt;
        current = std::move(*parent);
    }
    return std::nullopt;
}

bool SettingsAccessibility::navigateBack(const AXUIElement& application) const {
    const auto main = window(application);
    if (!main)
        return false;
    for (const auto& e : descendants(*main))
        if (client_.stringAttribute(e, "AXIdentifier") == backButtonID)
            return client_.performAction(e, "AXPress") == AXError::success;
    // No window, no button and a failed press all give false; callers cannot tell them apart.
    return false;
}

ControlResult<std::vector<RowElement>>
SettingsAccessibility::topLevelRows(const AXUIElement& application, bool canLeaveDetail) const {
    // One deadline covers both leaving a detail page and waiting for the list.
    const auto deadline = phaseEnd();
    for (;;) {
        if (const auto main = window(application)) {
            const auto all = descendants(*main);
            // Identifiers are read in walk order only as far as the marker; without a
            // marker all of them are needed to look for a detail page.
            std::vector<std::string> ids;
            ids.reserve(all.size());
            std::optional<std::size_t> marker;
            for (const auto& e : all) {
                // An absent identifier is stored as an empty string, so that ids and all keep the
                // same indexes and marker can be used on either.
                ids.push_back(client_.stringAttribute(e, "AXIdentifier").value_or(std::string()));
                if (isMainPaneID(ids.back())) {
                    marker = ids.size() - 1;
                    break;
                }
            }
            // A marker without a scroll area leads to another pass, never to a back press, since
            // the main pane already shows. On a detail page a failed press leaves canLeaveDetail
            // true, so the next pass tries again.
            if (marker) {
                if (const auto area = scrollArea(all[*marker])) {
                    std::vector<RowElement> rows;
                    for (auto& e : descendants(*area)) {
                        if (client_.stringAttribute(e, "AXRole") != "AXButton")
                            continue;
                        // The first label that parses as a row wins. The break after it is needed:
                        // the element has been moved into rows, and a second matching label would
                        // add the button twice.
                        for (const auto& label : labels(e)) {
                            if (auto row = SettingsRow::fromLabel(label)) {
                                rows.push_back({std::move(*row), std::move(e)});
                                break;
                            }
                        }
                    }
                    // The main pane showing ends the phase, even without a single row.
                    return rows;
                }
            } else if (canLeaveDetail && std::ranges::find(ids, switchID) != ids.end()) {
                // A detail page shows. One successful press is enough: the pane takes a
                // moment to change, and a second press would land on whatever shows next.
                canLeaveDetail = !navigateBack(application);
            }
        }
        if (!pauseBefore(deadline))
            return NotificationControlError::settingsUnavailable;
    }
}

NotificationCatalog SettingsAccessibility::summarize(const std::vector<RowElement>& rows) {
    std::vector<SettingsRow> all;
    all.reserve(rows.size());
    for (const auto& r : rows)
        all.push_back(r.row);
    NotificationCatalog catalog;
    catalog.rows = SettingsRow::actionable(all);
    // Every row left out counts, not every shared name: if A, B, B leaves only A, the count is 2.
    catalog.ambiguousCount = static_cast<int>(all.size() - catalog.rows.size());
    return catalog;
}

std::vector<std::string> SettingsAccessibility::labels(const AXUIElement& element) const {
    std::vector<std::string> result;
    for (const auto attribute : labelAttributes)
        if (auto text = client_.stringAttribute(element, attribute))
            result.push_back(std::move(*text));
    return result;
}

std::optional<bool> SettingsAccessibility::value(const AXUIElement& element) const {
    const auto number = client_.numberAttribute(element, "AXValue");
    if (!number)
        return std::nullopt;
    if (const auto* integer = std::get_if<std::int64_t>(&*number)) {
        // Compared as unsigned, so that no negative number passes for 0 or 1.
        const auto u = static_cast<std::uint64_t>(*integer);
        // As unsigned, -1 becomes the largest 64-bit number and is refused here like 2.
        if (u > 1)
            return std::nullopt;
        return u == 1;
    }
    // A floating-point value counts by its integer part; negative values, NaN and
    // anything from 2 up do not count.
    const double real = std::get<double>(*number);
    // Written as a negated range because every comparison with NaN is false, so NaN is refused as
    // well. 0.4 gives off, 1.7 gives on, and -0.5 gives none.
    if (!(real >= 0.0 && real < 2.0))
        return std::nullopt;
    return real >= 1.0;
}

std::optional<AXUIElement> SettingsAccessibility::findSwitch(const AXUIElement& application,
                                                             const std::string& name) const {
    const auto main = window(application);
    if (!main)
        return std::nullopt;
    // The outer optional tells whether the title was read, the inner one whether the window has
    // one, so a missing title is not requested again for the next switch.
    std::optional<std::optional<std::string>> title; // read once, when first needed
    for (auto& e : descendants(*main)) {
        if (client_.stringAttribute(e, "AXIdentifier") != switchID)
            continue;
        const auto own = labels(e);
        // The switch must be tied to the application by one of its own labels or, failing that, by
        // the window's title. Otherwise a detail page of another application could be taken for
        // the wanted one.
        if (std::ranges::find(own, name) != own.end())
            return std::move(e);
        if (!title)
            title = client_.stringAttribute(*main, "AXTitle");
        if (*title == name)
            return std::move(e);
    }
    return std::nullopt;
}

ControlResult<std::optional<NotificationCatalog>>
SettingsAccessibility::setNotifications(const SettingsRow& row, bool enabled) const {
    auto application = settingsApp();
    if (!application.ok())
        return application.error();
    const AXUIElement& app = application.value();

    // A detail page may still be open from earlier use, so leaving it is allowed here.
    auto listed = topLevelRows(app, true);
    if (!listed.ok())
        return listed.error();
    // Points into listed, which must therefore outlive the press below.
    const AXUIElement* button = nullptr;
    int matches = 0;
    for (const auto& r : listed.value()) {
        // The loop runs to the end instead of stopping at the first match, so that two rows of the
        // same name are noticed and neither is pressed.
        if (r.row.name == row.name) {
            button = &r.element;
            ++matches;
        }
    }
    if (matches != 1)
        return NotificationControlError::appUnavailable;
    if (client_.performAction(*button, "AXPress") != AXError::success)
        return NotificationControlError::appUnavailable;

    auto deadline = phaseEnd();
    std::optional<AXUIElement> toggle;
    // The detail page takes time to replace the list, so the switch is looked for until it shows
    // or the phase ends.
    while (!(toggle = findSwitch(app, row.name))) {
        if (!pauseBefore(deadline))
            return NotificationControlError::switchUnavailable;
    }
    const auto current = value(*toggle);
    if (!current)
        return NotificationControlError::switchUnavailable;

    // A press flips the switch, so one already in the wanted state must be left alone.
    if (*current != enabled) {
        // Whether the press reports success tells nothing: only the switch's value does.
        client_.performAction(*toggle, "AXPress");
        deadline = phaseEnd();
        for (;;) {
            // The switch is looked up afresh on each pass. A missing switch or an unreadable value
            // does not equal enabled and just means another pass.
            const auto again = findSwitch(app, row.name);
            if (again && value(*again) == enabled)
                break;
            if (!pauseBefore(deadline))
                return NotificationControlError::changeUnverified;
        }
    }

    // The state is confirmed by now, so failing to go back or to read the list yields a successful
    // result without a catalog, not an error.
    if (!navigateBack(app))
        return std::optional<NotificationCatalog>();
    // The back press has already succeeded; with false, a detail page that still shows for a
    // moment is waited out rather than pressed again.
    auto reread = topLevelRows(app, false);
    if (!reread.ok())
        return std::optional<NotificationCatalog>();
    return std::optional<NotificationCatalog>(summarize(reread.value()));
}

} // namespace pelmora
