// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/AccessState.h"

#include "Pelmora/NotifyStore.h"
#include "notification-core/DBAccessStatus.h"

namespace pelmora {

AccessState::AccessState(NotifyStore& store, QObject* parent) : QObject(parent), store_(store) {
    connect(&store_, &NotifyStore::accessStatusChanged, this, &AccessState::changed);
}

DBAccessStatus AccessState::status() const {
    return store_.accessStatus();
}

bool AccessState::connected() const {
    return status() == DBAccessStatus::granted;
}

bool AccessState::actionOpensSettings() const {
    return status() == DBAccessStatus::denied;
}

QString AccessState::accessHeadline() const {
    return store_.accessHeadline();
}

QString AccessState::accessExplanation() const {
    switch (status()) {
    case DBAccessStatus::granted:
        return {};
    case DBAccessStatus::denied:
        return QStringLiteral(
            "macOS 的通知事件流（~/Library/Biome）受「完全磁盘访问」保护。Pelmora "
            "只读解析投递与交互事件，绝不修改系统数据。注意：macOS 26 "
            "不再把通知标题/正文落盘，可见的是「谁在何时发了通知」级别的事件。");
    case DBAccessStatus::notFound:
        return QStringLiteral("还没有检测到通知事件数据。收到任意一条通知后点击「重新检测」。");
    case DBAccessStatus::schemaChanged:
        return QStringLiteral("macOS 更新了通知事件格式，当前版本无法解析。请更新 Pelmora。");
    }
    return {};
}

QString AccessState::pageSymbol() const {
    return actionOpensSettings() ? QStringLiteral("lock.shield.fill") : QStringLiteral("tray");
}

QString AccessState::folderLabel() const {
    return status() == DBAccessStatus::notFound ? QStringLiteral("未找到的文件夹：")
                                                : QStringLiteral("无法读取的文件夹：");
}

QString AccessState::primaryActionText() const {
    return actionOpensSettings() ? QStringLiteral("前往授予完全磁盘访问")
                                 : QStringLiteral("重新检测");
}

QString AccessState::primaryActionSymbol() const {
    return actionOpensSettings() ? QStringLiteral("lock.open.fill")
                                 : QStringLiteral("arrow.clockwise");
}

QString AccessState::panelActionText() const {
    return actionOpensSettings() ? QStringLiteral("去授权") : QStringLiteral("重试");
}

void AccessState::primaryAction() {
    if (actionOpensSettings())
        store_.openFDASettings();
    else
        store_.pollOnce();
}

} // namespace pelmora
