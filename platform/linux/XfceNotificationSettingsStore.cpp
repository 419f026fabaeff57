// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/XfceNotificationSettingsStore.h"

#include "platform/qt/QtUtf8.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include <algorithm>

namespace platform {

namespace {

const QString service = QStringLiteral("org.xfce.Xfconf");
const QString channel = QStringLiteral("xfce4-notifyd");
const QString knownProperty = QStringLiteral("/applications/known_applications");
const QString mutedProperty = QStringLiteral("/applications/muted_applications");
constexpr int callTimeoutMs = 5000;

// The strings of an xfconf array (variants holding strings), or of a plain string list.
std::optional<QStringList> stringsOf(const QVariant& value) {
    // Qt leaves an array of variants undecoded as a QDBusArgument, so it has to be read element by
    // element.
    if (value.canConvert<QDBusArgument>()) {
        const auto argument = value.value<QDBusArgument>();
        // Checked before beginArray(), as reading another kind of value as an array would fail.
        if (argument.currentType() != QDBusArgument::ArrayType)
            return std::nullopt;
        QStringList strings;
        argument.beginArray();
        while (!argument.atEnd()) {
            QDBusVariant item;
            // Each element is itself a variant, so it is unwrapped before its text is taken.
            argument >> item;
            strings << item.variant().toString();
        }
        argument.endArray();
        return strings;
    }
    // Qt decodes a plain list of strings by itself, so it arrives ready to use.
    if (value.metaType() == QMetaType::fromType<QStringList>())
        return value.toStringList();
    // A single string counts as a list of one.
    if (value.metaType() == QMetaType::fromType<QString>())
        return QStringList{value.toString()};
    return std::nullopt;
}

// Apps are identified by the name xfce4-notifyd lists them under. Nothing is cached: each question
// reads xfconf again, so changes made elsewhere show up on the next call.
class XfceNotificationSettingsStore final : public NotificationSettingsStore {
public:
    explicit XfceNotificationSettingsStore(QDBusConnection bus) : bus_(std::move(bus)) {}

    bool usable() override {
        // Must come first, because the lines below use the interface pointer, which is null
        // without a connection.
        if (!bus_.isConnected() || bus_.interface() == nullptr)
            return false;
        // Running already or startable by the bus is enough; the check itself does not start the
        // service.
        return bus_.interface()->isServiceRegistered(service).value() ||
               bus_.interface()->activatableServiceNames().value().contains(service);
    }

    std::vector<NotificationSettingsApp> applications() override {
        std::vector<NotificationSettingsApp> apps;
        const auto known = property(knownProperty);
        // A list that cannot be read and one that does not exist both give an empty result.
        if (!known || !*known)
            return apps;
        for (const auto& name : **known) {
            const std::string key = name.toStdString();
            // The same text serves as id and as display name. Empty names are skipped.
            if (!key.empty())
                apps.push_back({key, key});
        }
        // Compares bytes, so capitals come first: "Zoom" sorts before "apple".
        std::stable_sort(apps.begin(), apps.end(),
                         [](const auto& a, const auto& b) { return a.name < b.name; });
        return apps;
    }

    std::optional<bool> enabled(const std::string& id) override {
        const auto muted = property(mutedProperty);
        if (!muted)
            return std::nullopt;
        // xfconf stores only the muted names. No property at all means nobody is muted, so the app
        // counts as enabled, as does an id the daemon does not know.
        return !*muted || !(*muted)->contains(qStringFromUtf8(id));
    }

    bool setEnabled(const std::string& id, bool enabled) override {
        const auto muted = property(mutedProperty);
        // An unreadable list stops the change here; going on would replace the stored names with
        // this one alone.
        if (!muted)
            return false;
        QStringList list = muted->value_or(QStringList());
        const QString key = qStringFromUtf8(id);
        // Removing before adding keeps the name from appearing twice. From [A, B], muting A gives
        // [B, A], and enabling A gives [B].
        list.removeAll(key);
        if (!enabled)
            list << key;
        if (list.isEmpty()) {
            // xfconf keeps no empty arrays: the property goes.
            return call(QStringLiteral("ResetProperty"), {channel, mutedProperty, false}).type() ==
                   QDBusMessage::ReplyMessage;
        }
        // xfconf arrays hold variants, so each name is wrapped in one before it is added.
        QDBusArgument array;
        array.beginArray(QMetaType::fromType<QDBusVariant>());
        for (const auto& item : list)
            array << QDBusVariant(item);
        array.endArray();
        // The outer QDBusVariant is needed because SetProperty takes its value as a variant;
        // without it the bare array would be sent and the signature would not match.
        const QVariant value = QVariant::fromValue(QDBusVariant(QVariant::fromValue(array)));
        return call(QStringLiteral("SetProperty"), {channel, mutedProperty, value}).type() ==
               QDBusMessage::ReplyMessage;
    }

private:
    // Blocks the caller until the reply or the timeout. Failures come back as a message whose type
    // is not ReplyMessage, which is what callers test.
    QDBusMessage call(const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            service, QStringLiteral("/org/xfce/Xfconf"), service, method);
        message.setArguments(arguments);
        return bus_.call(message, QDBus::Block, callTimeoutMs);
    }

    // The property's strings; an empty optional inside when the property does not exist;
    // none when it cannot be read.
    std::optional<std::optional<QStringList>> property(const QString& name) {
        const QDBusMessage reply = call(QStringLiteral("GetProperty"), {channel, name});
        // Handled before the general failure test, so that a missing property gives a filled outer
        // optional with an empty inner one. Callers can then tell "nothing stored" from "could not
        // read".
        if (reply.type() == QDBusMessage::ErrorMessage &&
            reply.errorName() == QLatin1String("org.xfce.Xfconf.Error.PropertyNotFound"))
            return std::optional<QStringList>();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        // GetProperty wraps its value in a variant, which is removed before stringsOf() looks at
        // the type.
        const auto strings = stringsOf(reply.arguments().front().value<QDBusVariant>().variant());
        if (!strings)
            return std::nullopt;
        return std::optional<QStringList>(*strings);
    }

    QDBusConnection bus_;
};

} // namespace

std::shared_ptr<NotificationSettingsStore> makeXfceNotificationSettingsStore(QDBusConnection bus) {
    return std::make_shared<XfceNotificationSettingsStore>(std::move(bus));
}

} // namespace platform
