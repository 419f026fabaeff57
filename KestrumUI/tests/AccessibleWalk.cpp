// SPDX-License-Identifier: GPL-3.0-or-later
#include "KestrumUI/tests/AccessibleWalk.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace kestrum::qmltest {
namespace {

// Turns a window's accessibility tree into a flat list and answers questions about it, and
// separately drives the window's Tab order with key events. accessibleNodes starts walk at the
// window's own interface; walk appends a snapshot of each node before its children, so the list is
// in pre-order and depth alone records the nesting. findAccessible and focusedNode return pointers
// into the list they are given, so that list must outlive the result. tabStops and tabTo do not
// use the list: they press Tab and read the window's active focus item.
void walk(QAccessibleInterface* node, int depth, QList<AccessibleNode>& out) {
    if (!node || !node->isValid() || depth > 60)
        return;
    const QAccessible::State state = node->state();
    // Returning here drops the whole subtree, so the children of a hidden node are left out
    // whatever their own state says.
    if (state.invisible || state.offscreen)
        return;
    out.append({node->role(), node->text(QAccessible::Name), node->text(QAccessible::Description),
                state, node->object(), depth, node->childCount()});
    // The depth check at the top ends the recursion: nodes at depths 0 to 60 are listed, anything
    // deeper is not.
    for (int i = 0; i < node->childCount(); ++i)
        walk(node->child(i), depth + 1, out);
}

// The words keep this fixed order, so a chosen tab with the focus reads "focusable focused
// checkable checked".
QString stateText(const QAccessible::State& s) {
    QStringList words;
    if (s.focusable)
        words << QStringLiteral("focusable");
    if (s.focused)
        words << QStringLiteral("focused");
    if (s.checkable)
        words << QStringLiteral("checkable");
    if (s.checked)
        words << QStringLiteral("checked");
    if (s.selected)
        words << QStringLiteral("selected");
    if (s.disabled)
        words << QStringLiteral("disabled");
    return words.join(QLatin1Char(' '));
}

} // namespace

void enableAccessibility() {
    QAccessible::setActive(true);
}

QList<AccessibleNode> accessibleNodes(QQuickWindow* window) {
    QList<AccessibleNode> nodes;
    if (window)
        walk(QAccessible::queryAccessibleInterface(window), 0, nodes);
    return nodes;
}

const AccessibleNode* findAccessible(const QList<AccessibleNode>& nodes, QAccessible::Role role,
                                     const QString& name) {
    // Pre-order makes a parent win over a matching descendant. A name that is empty but not null
    // still filters: it matches unnamed nodes.
    for (const AccessibleNode& node : nodes)
        if (node.role == role && (name.isNull() || node.name == name))
            return &node;
    return nullptr;
}

const AccessibleNode* focusedNode(const QList<AccessibleNode>& nodes) {
    const AccessibleNode* found = nullptr;
    // The strict comparison keeps the earlier of two focused nodes at equal depth; with a focused
    // list at depth 3 and its row at depth 4, the row wins.
    for (const AccessibleNode& node : nodes)
        if (node.state.focused && (!found || node.depth > found->depth))
            found = &node;
    return found;
}

QString describe(const QList<AccessibleNode>& nodes, QAccessible::Role role) {
    QStringList lines;
    // Two spaces per level show the nesting, and the role is printed as a hexadecimal number. All
    // four texts go into one arg() call, so a "%1" inside a node's name is not replaced in turn.
    for (const AccessibleNode& node : nodes)
        if (role == QAccessible::NoRole || node.role == role)
            lines << QString(node.depth * 2, QLatin1Char(' ')) +
                         QStringLiteral("%1 \"%2\" [%3] (%4)")
                             .arg(QString::number(int(node.role), 16), node.name, node.description,
                                  stateText(node.state));
    return lines.join(QLatin1Char('\n'));
}

QList<QQuickItem*> tabStops(QQuickWindow* window, int presses) {
    QList<QQuickItem*> stops;
    for (int i = 0; i < presses; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        // Null is recorded when nothing has the focus, so the list has one entry per press.
        stops << window->activeFocusItem();
    }
    return stops;
}

bool tabTo(QQuickWindow* window, const std::function<bool(QQuickItem*)>& reached, int presses) {
    for (int i = 0; i < presses; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem* at = window->activeFocusItem();
        // Checked before `reached` is called, so the predicate never receives a null item.
        if (!at || !at->isEnabled() || !at->isVisible()) {
            qWarning("Tab stop %d is %s", i + 1,
                     at ? qPrintable(QStringLiteral("hidden or disabled: %1 %2")
                                         .arg(QString::fromLatin1(at->metaObject()->className()),
                                              at->objectName()))
                        : "nowhere");
            return false;
        }
        if (reached(at))
            return true;
    }
    return false;
}

} // namespace kestrum::qmltest
