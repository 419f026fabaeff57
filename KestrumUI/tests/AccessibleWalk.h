// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The accessibility tree of a Qt Quick window as a screen reader sees it, read in-process
// through QAccessible (no AT-SPI bus), and the window's Tab order.
//
//     kestrum::qmltest::enableAccessibility();          // before the window is created
//     const auto nodes = kestrum::qmltest::accessibleNodes(qml.window());
//     const AccessibleNode* end = findAccessible(nodes, QAccessible::Button, "结束任务");
//
// Only what a screen reader would present is listed: invisible and offscreen nodes are
// left out, as AT-SPI clients leave them out.

#include <QAccessible>
#include <QList>
#include <QString>

#include <functional>

class QQuickItem;
class QQuickWindow;

namespace kestrum::qmltest {

struct AccessibleNode {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    QAccessible::State state;
    QObject* object = nullptr;
    int depth = 0; // 0: the window
    int children = 0;
};

// Makes Qt Quick build accessible objects for its items, as when a screen reader runs.
void enableAccessibility();

// Every visible node under the window, in tree order.
QList<AccessibleNode> accessibleNodes(QQuickWindow* window);
// The first node with this role whose name is `name` (any name when `name` is null).
const AccessibleNode* findAccessible(const QList<AccessibleNode>& nodes, QAccessible::Role role,
                                     const QString& name = {});
// The node a screen reader reads as focused: the innermost one with the focused state (a
// list has it too while one of its rows has the focus). Null when none has it.
const AccessibleNode* focusedNode(const QList<AccessibleNode>& nodes);
// "role name [description] (states)" per node, one a line, for a failure message; with
// `role`, only the nodes of that role.
QString describe(const QList<AccessibleNode>& nodes, QAccessible::Role role = QAccessible::NoRole);

// The items that take the active focus on each of `presses` presses of Tab, starting from
// where the focus is now.
QList<QQuickItem*> tabStops(QQuickWindow* window, int presses);
// Presses Tab until the item with the active focus is one for which `reached` holds; false
// when it is not reached within `presses` presses, or when a stop on the way is hidden,
// disabled or missing (focus that a user could not see or use).
bool tabTo(QQuickWindow* window, const std::function<bool(QQuickItem*)>& reached, int presses = 40);

} // namespace kestrum::qmltest
