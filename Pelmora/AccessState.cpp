// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/AccessState.h"

#include "Pelmora/NotifyStore.h"
#include "notification-core/DBAccessStatus.h"

#include <QFile>
#include <QList>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelmora {

// Presents the store's access status as texts, symbols and repair advice. No status is cached: the
// getters that depend on it ask the store again, and its accessStatusChanged is forwarded as
// changed so that bindings reread them. The store is held by reference and must outlive this
// object. While access is denied, folderDiagnosis passes a real permission check to the static
// diagnose, which walks the path from the top and builds the advice.
AccessState::AccessState(NotifyStore& store, QObject* parent) : QObject(parent), store_(store) {
    connect(&store_, &NotifyStore::accessStatusChanged, this, &AccessState::changed);
}

DBAccessStatus AccessState::status() const {
    return store_.accessStatus();
}

bool AccessState::connected() const {
    return status() == DBAccessStatus::granted;
}

QString AccessState::accessHeadline() const {
    return store_.accessHeadline();
}

QString AccessState::accessExplanation() const {
    switch (status()) {
    case DBAccessStatus::granted:
        return {};
    case DBAccessStatus::denied:
        return QStringLiteral("通知记录器写下的通知事件流所在的文件夹，当前用户无法读取。Pelmora "
                              "只读解析投递与交互事件，绝不修改它们；通知的标题和正文从不记录，"
                              "可见的是「谁在何时发了通知」级别的事件。");
    case DBAccessStatus::notFound:
        return QStringLiteral("还没有检测到通知事件数据。收到任意一条通知后点击「重新检测」。");
    case DBAccessStatus::schemaChanged:
        return QStringLiteral("通知记录器 pelmora-recorder 写下的事件格式与这个版本的 Pelmora "
                              "不符，无法解析。请把 Pelmora 与 pelmora-recorder 更新到同一版本。");
    }
    // Reached only by a value outside the four cases; with no default label, compilers can warn
    // when an enumerator is added.
    return {};
}

QString AccessState::pageSymbol() const {
    return status() == DBAccessStatus::denied ? QStringLiteral("lock.shield.fill")
                                              : QStringLiteral("tray");
}

QString AccessState::folderLabel() const {
    return status() == DBAccessStatus::notFound ? QStringLiteral("未找到的文件夹：")
                                                : QStringLiteral("无法读取的文件夹：");
}

QString AccessState::primaryActionText() const {
    return QStringLiteral("重新检测");
}

QString AccessState::primaryActionSymbol() const {
    return QStringLiteral("arrow.clockwise");
}

QString AccessState::panelActionText() const {
    return QStringLiteral("重试");
}

QString AccessState::folderDiagnosis(const QString& folder) const {
    if (status() != DBAccessStatus::denied)
        return {};
    // Listing a folder needs read permission and entering it needs execute, so both are asked for.
    return diagnose(folder, [](const QByteArray& path) {
        return ::access(path.constData(), R_OK | X_OK) == 0;
    });
}

QString AccessState::diagnose(const QString& folder,
                              const std::function<bool(const QByteArray& path)>& canEnter) {
    // An empty or relative path has no chain of parents from the root to walk, so it gets no
    // advice.
    if (!folder.startsWith(QLatin1Char('/')))
        return {};
    // The first folder from the top that this user cannot enter or list: the one to fix.
    const QByteArray path = QFile::encodeName(folder);
    // "/srv/a/b" yields "/srv", "/srv/a", "/srv/a/b". The search starts at index 1, so the root is
    // not listed before them.
    QList<QByteArray> prefixes;
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        prefixes.append(path.left(slash));
    prefixes.append(path);
    QByteArray blocked;
    for (const QByteArray& prefix : prefixes) {
        struct stat info {};
        if (::stat(prefix.constData(), &info) != 0)
            break; // missing from here on: nothing further can be blocked
        if (!canEnter(prefix)) {
            blocked = prefix;
            break;
        }
    }
    // Nothing on the path was blocked, or it stopped existing first, so only general advice is
    // possible.
    if (blocked.isEmpty())
        return QStringLiteral(
            "修复：确认当前用户能读取这个文件夹及其中的文件，然后点击「重新检测」。");
    struct stat info {};
    ::stat(blocked.constData(), &info);
    // The name points into buffer, so it is converted before returning; a uid without an entry is
    // shown as its number.
    const auto userName = [](uid_t uid) {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        return found ? QString::fromLocal8Bit(found->pw_name) : QString::number(uid);
    };
    const QString owner = userName(info.st_uid);
    const QString me = userName(::geteuid());
    const QString shown = QFile::decodeName(blocked);
    // The mask drops the file type bits: st_mode 040750 becomes "0750".
    const QString mode = QStringLiteral("%1").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    // Shell quoting for the command only: each ' closes the quotes, adds an escaped one and
    // reopens them, so it's becomes 'it'\''s'.
    QString quoted = shown;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    quoted = QLatin1Char('\'') + quoted + QLatin1Char('\'');
    // An owner may change the mode alone; a folder of another user has to change hands, which
    // takes root.
    const QString fix = info.st_uid == ::geteuid()
                            ? QStringLiteral("chmod -R u+rwX ") + quoted
                            : QStringLiteral("sudo chown -R ") + me + QLatin1Char(' ') + quoted;
    // One arg() call fills all five places in a single pass, so a "%2" inside the path is not
    // replaced.
    return QStringLiteral(
               "「%1」的所有者是 %2，权限为 %3，当前用户 %4 无法读取。修复：在终端运行 %5"
               "，然后点击「重新检测」。")
        .arg(shown, owner, mode, me, fix);
}

void AccessState::primaryAction() {
    store_.pollOnce();
}

} // namespace pelmora
