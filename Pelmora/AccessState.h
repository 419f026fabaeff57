// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// AccessState: the store's access status as the pages present it. The status card, the
// permission page and the tray's panel read what to say and which action to offer from
// here, so that no view compares status names: the headline, the explanation, the
// symbol, and the action (check again: Linux has no grant to ask for; an unreadable
// folder is fixed by its owner and mode, which the page names), with its titles for the
// window and for the panel.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace pelmora {

class NotifyStore;
enum class DBAccessStatus;

class AccessState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the store owns its access state")
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(QString accessHeadline READ accessHeadline NOTIFY changed)
    Q_PROPERTY(QString accessExplanation READ accessExplanation NOTIFY changed)
    // The permission page's large symbol.
    Q_PROPERTY(QString pageSymbol READ pageSymbol NOTIFY changed)
    // What the line under the explanation says before the folder's path.
    Q_PROPERTY(QString folderLabel READ folderLabel NOTIFY changed)
    // The status card's action, and the tray panel's shorter title for it.
    Q_PROPERTY(QString primaryActionText READ primaryActionText NOTIFY changed)
    Q_PROPERTY(QString primaryActionSymbol READ primaryActionSymbol NOTIFY changed)
    Q_PROPERTY(QString panelActionText READ panelActionText NOTIFY changed)

public:
    explicit AccessState(NotifyStore& store, QObject* parent = nullptr);

    DBAccessStatus status() const;
    bool connected() const;
    QString accessHeadline() const;
    QString accessExplanation() const;
    QString pageSymbol() const;
    QString folderLabel() const;
    // What is wrong with `folder` (the streams' folder) while access is denied, and how to
    // fix it: the first folder on its way that this user cannot enter or list, its owner
    // and mode, and the command that lets this user read it. "" in the other states.
    Q_INVOKABLE QString folderDiagnosis(const QString& folder) const;
    // The same for any state, with `canEnter` telling whether this user may enter and list
    // a folder (a test stands in for the permission checks, which root always passes).
    static QString diagnose(const QString& folder,
                            const std::function<bool(const QByteArray& path)>& canEnter);
    QString primaryActionText() const;
    QString primaryActionSymbol() const;
    QString panelActionText() const;

    // Polls again.
    Q_INVOKABLE void primaryAction();

signals:
    void changed();

private:
    NotifyStore& store_;
};

} // namespace pelmora
