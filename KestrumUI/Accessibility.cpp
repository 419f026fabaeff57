// SPDX-License-Identifier: GPL-3.0-or-later
#include "KestrumUI/Accessibility.h"

#include <algorithm>

namespace kestrum {

// Sorts key presses in a list into commands, works out the row a move lands on, and composes
// Chinese phrases for screen readers. A caller asks command() first and target() only after Move:
// for other keys target() hands back a valid current row, but turns "none" into row 0. Nothing
// here keeps state, so the caller must hold the current row itself.
int ListKeys::command(int key, int modifiers) {
    // Keys on the numeric keypad carry KeypadModifier; left in, it would make keypad arrows and
    // Enter fail the NoModifier tests.
    const auto mods = Qt::KeyboardModifiers(modifiers) & ~Qt::KeypadModifier;
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        // Ctrl+Home and the like belong to the window (or a later multiple selection).
        return mods == Qt::NoModifier ? Move : None;
    case Qt::Key_Space:
        return mods == Qt::NoModifier ? Toggle : None;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return mods == Qt::NoModifier ? Activate : None;
    case Qt::Key_Menu:
        return Menu;
    case Qt::Key_Right:
        return mods == Qt::NoModifier ? Open : None;
    case Qt::Key_Left:
        return mods == Qt::NoModifier ? Close : None;
    case Qt::Key_F10:
        return mods == Qt::ShiftModifier ? Menu : None;
    default:
        return None;
    }
}

// A stale `current`, as after the list shrank, counts as none: row 7 of 5 gives 0, or 4 for End.
int ListKeys::target(int key, int current, int count, int pageRows) {
    if (count <= 0)
        return -1;
    const int last = count - 1;
    // At least 1, so paging still moves when no full row fits in view.
    const int page = std::max(1, pageRows);
    // With no current row, every move starts the list at its first row, except End.
    if (current < 0 || current > last)
        return key == Qt::Key_End ? last : 0;
    switch (key) {
    case Qt::Key_Up:
        return std::max(0, current - 1);
    case Qt::Key_Down:
        return std::min(last, current + 1);
    case Qt::Key_PageUp:
        return std::max(0, current - page);
    case Qt::Key_PageDown:
        return std::min(last, current + page);
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return last;
    default:
        return current;
    }
}

QString AccessibleText::describe(bool enabled, const QString& description) {
    if (enabled)
        return description;
    return description.isEmpty() ? unavailable()
                                 : description + QStringLiteral("，") + unavailable();
}

QString AccessibleText::rowText(const QStringList& parts) {
    // Empty parts are dropped before joining, so {"A", "", "B"} gives "A，B" without a doubled
    // comma.
    QStringList shown;
    for (const QString& part : parts)
        if (!part.isEmpty())
            shown << part;
    return shown.join(QStringLiteral("，"));
}

QString AccessibleText::sortDescription(bool sorted, bool ascending) {
    if (!sorted)
        return {};
    return ascending ? QStringLiteral("按此列升序排列") : QStringLiteral("按此列降序排列");
}

} // namespace kestrum
