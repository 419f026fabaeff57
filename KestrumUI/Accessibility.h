// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the kit's controls tell keyboard and screen-reader users, decided in one place for
// the three programs.
//
// ListKeys: the keys of a keyboard list (a table whose rows are its items). The one current
// row is also the selection and the accessible focus; the keys move it, and act on it:
//     Up/Down              the previous or next row (from none: the first)
//     PageUp/PageDown      a page of rows back or forth, stopping at the ends
//     Home/End             the first or last row
//     Space                toggles the row's check box
//     Return/Enter         the row's default action
//     Menu, Shift+F10      the row's context menu
//     Right/Left           opens or closes the row (a tree's branch)
// QML asks command() what a key does, and target() which row a move lands on.
//
// AccessibleText: the texts a screen reader adds to a control's own. Qt 6.4's AT-SPI bridge
// reports every control as enabled, so a disabled one says so in its description.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace kestrum {

class ListKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    enum Command { None, Move, Toggle, Activate, Menu, Open, Close };
    Q_ENUM(Command)

    using QObject::QObject;
    // What `key` with `modifiers` (Qt::Key, Qt::KeyboardModifiers) does in a list.
    Q_INVOKABLE static int command(int key, int modifiers);
    // The row a Move key lands on from `current` (-1: none) in a list of `count` rows of
    // which `pageRows` fit in view; -1 for an empty list.
    Q_INVOKABLE static int target(int key, int current, int count, int pageRows);
};

class AccessibleText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString unavailable READ unavailable CONSTANT)
public:
    using QObject::QObject;
    static QString unavailable() { return QStringLiteral("不可用"); }
    // `description`, followed by "不可用" when the control is disabled.
    Q_INVOKABLE static QString describe(bool enabled, const QString& description = {});
    // A table row as a screen reader reads it: its parts ("名称", "CPU 3.0%", …) in order.
    static QString rowText(const QStringList& parts);
    // A column header's description: how the table is sorted by it, or nothing.
    Q_INVOKABLE static QString sortDescription(bool sorted, bool ascending);
};

} // namespace kestrum
