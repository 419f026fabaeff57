// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/LinuxSingleInstance.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Decides whether this process is the first instance, and otherwise asks the running one to show
// itself. claim() tries the session bus name first and falls back to a file lock only when the bus
// gives no verdict. On the bus route an Activate call reaches ApplicationObject, which queues the
// callback; on the lock route a byte in a named pipe wakes a socket notifier that runs it. The
// instance keeps its claim for as long as the LinuxSingleInstance object lives, and both routes
// need a running event loop to deliver activations.
const QString applicationInterface = QStringLiteral("org.freedesktop.Application");

// Answers org.freedesktop.Application on the bus. Calls arrive on the bus's own thread;
// the activation is handed to the claiming thread's event loop.
class ApplicationObject final : public QDBusVirtualObject {
public:
    ApplicationObject(QObject* home, std::function<void()> onActivate)
        : home_(home), onActivate_(std::move(onActivate)) {}

    QString introspect(const QString& path) const override {
        Q_UNUSED(path);
        return QStringLiteral(
            "<interface name=\"org.freedesktop.Application\">"
            "<method name=\"Activate\"><arg type=\"a{sv}\" name=\"platform-data\" "
            "direction=\"in\"/></method>"
            "<method name=\"Open\"><arg type=\"as\" name=\"uris\" direction=\"in\"/>"
            "<arg type=\"a{sv}\" name=\"platform-data\" direction=\"in\"/></method>"
            "<method name=\"ActivateAction\"><arg type=\"s\" name=\"action-name\" "
            "direction=\"in\"/><arg type=\"av\" name=\"parameter\" direction=\"in\"/>"
            "<arg type=\"a{sv}\" name=\"platform-data\" direction=\"in\"/></method>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != applicationInterface)
            return false;
        const QString member = message.member();
        if (member == QStringLiteral("Activate") || member == QStringLiteral("Open")) {
            // Opening files means nothing to this program: it shows itself for both.
            QMetaObject::invokeMethod(home_, onActivate_, Qt::QueuedConnection);
            // The reply is sent once the callback is queued, so a successful answer tells the
            // caller that the request was accepted, not that the callback has run.
            connection.send(message.createReply());
            return true;
        }
        if (member == QStringLiteral("ActivateAction")) {
            connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                                         QStringLiteral("this application has no actions")));
            return true;
        }
        return false;
    }

private:
    // Not owned: this points at LinuxSingleInstance::home_, which is declared before object_ and
    // so is destroyed after it.
    QObject* home_;
    std::function<void()> onActivate_;
};

class LinuxSingleInstance final : public SingleInstance {
public:
    explicit LinuxSingleInstance(SingleInstanceOptions options) : options_(std::move(options)) {}

    ~LinuxSingleInstance() override {
        if (registered_) {
            options_.bus->unregisterObject(path());
            options_.bus->unregisterService(name());
        }
        // The notifier watches pipeFd_, so it has to go before that descriptor is closed.
        delete notifier_;
        // The pipe is removed while the lock is still held. If the lock went first, a new instance
        // could take it and create its own pipe, which this unlink would then delete.
        if (pipeFd_ >= 0) {
            ::unlink(pipePath().c_str());
            ::close(pipeFd_);
        }
        if (lockFd_ >= 0)
            ::close(lockFd_); // releases the lock
    }

    Claim claim(std::function<void()> onActivate) override {
        if (options_.bus && options_.bus->isConnected()) {
            // claimName() copies the callback, so it is still intact for claimLock() when the bus
            // gives no verdict.
            if (auto claim = claimName(onActivate))
                return *claim;
        }
        return claimLock(std::move(onActivate));
    }

private:
    QString name() const { return QString::fromStdString(options_.applicationID); }
    QString path() const {
        return QString::fromStdString(applicationObjectPath(options_.applicationID));
    }
    std::string lockPath() const { return options_.lockFolder + "/instance.lock"; }
    std::string pipePath() const { return options_.lockFolder + "/activate"; }

    // None when the bus could not decide (then the lock file does).
    std::optional<Claim> claimName(const std::function<void()>& onActivate) {
        QDBusConnection& bus = *options_.bus;
        // The object is registered before the name is requested, so that whoever sees the name
        // owned can already call Activate on it. Each path below that fails to get the name has to
        // unregister the object again.
        object_ = std::make_unique<ApplicationObject>(&home_, onActivate);
        if (!bus.registerVirtualObject(path(), object_.get()))
            return std::nullopt;
        QDBusConnectionInterface* daemon = bus.interface();
        if (daemon == nullptr) {
            bus.unregisterObject(path());
            return std::nullopt;
        }
        // Without queueing, a taken name is answered at once instead of leaving this process in
        // line to inherit it later. A valid reply other than ServiceRegistered therefore means
        // another owner, while an invalid one sends claim() to the lock file.
        const auto reply =
            daemon->registerService(name(), QDBusConnectionInterface::DontQueueService,
                                    QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            registered_ = true;
            return Claim::First;
        }
        bus.unregisterObject(path());
        object_.reset();
        if (!reply.isValid())
            return std::nullopt;
        // Someone holds the name: ask it to show itself. It takes the name before it loads
        // its window and archive, so a start moments after its own may wait that long:
        // the bus's usual reply time, not a shorter one of ours.
        QDBusMessage call = QDBusMessage::createMethodCall(name(), path(), applicationInterface,
                                                           QStringLiteral("Activate"));
        // Activate takes one a{sv} argument; an empty map satisfies that signature.
        call << QVariantMap();
        const QDBusMessage answer = bus.call(call, QDBus::BlockWithGui, 25000);
        // An error or a timeout does not lead to the lock file: the name has an owner, so taking
        // the lock could make this process a second instance.
        return answer.type() == QDBusMessage::ReplyMessage ? Claim::OtherActivated
                                                           : Claim::OtherUnreachable;
    }

    // The runtime folder exists, is ours and is closed to others.
    bool folderIsPrivate() {
        const std::string& folder = options_.lockFolder;
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        struct stat st {};
        // lstat() does not follow a symbolic link, so a link in the folder's place fails the
        // directory test even when it points to a suitable folder.
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            return false;
        // Any group or other permission bit refuses the folder: 0700 passes, while 0750 leaves
        // 0050 and is refused.
        return (st.st_mode & 0077) == 0;
    }

    Claim claimLock(std::function<void()> onActivate) {
        if (!folderIsPrivate())
            return Claim::Unavailable;
        // The lock file is left in place on exit. Were it deleted, one process could hold a lock
        // on the removed file while another created and locked a new one. O_CLOEXEC keeps a
        // program started from here from inheriting the descriptor and holding the lock after this
        // process ends.
        lockFd_ = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockFd_ < 0)
            return Claim::Unavailable;
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
            // Read before close(), which may change errno. Only EWOULDBLOCK means that another
            // instance holds the lock.
            const bool held = errno == EWOULDBLOCK;
            ::close(lockFd_);
            lockFd_ = -1;
            if (!held)
                return Claim::Unavailable;
            return pokeOther() ? Claim::OtherActivated : Claim::OtherUnreachable;
        }
        // The instance: a pipe a later start writes into. Opened for reading and writing,
        // so that it never reads as ended when a writer goes.
        ::unlink(pipePath().c_str());
        // mkfifo() fails on an existing path, so a pipe left by an instance that ended abruptly is
        // unlinked first. Holding the lock is what makes that removal correct.
        if (::mkfifo(pipePath().c_str(), 0600) != 0)
            return Claim::First; // one instance all the same, only not reachable
        pipeFd_ = ::open(pipePath().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (pipeFd_ < 0)
            return Claim::First;
        notifier_ = new QSocketNotifier(pipeFd_, QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, &home_,
                         [this, onActivate = std::move(onActivate)] {
                             // The pipe is drained until the non-blocking read finds it empty,
                             // since leftover bytes would fire the notifier again. Three starts
                             // that each wrote a byte before this runs cause one activation, not
                             // three.
                             char bytes[64];
                             bool any = false;
                             while (::read(pipeFd_, bytes, sizeof bytes) > 0)
                                 any = true;
                             if (any)
                                 onActivate();
                         });
        return Claim::First;
    }

    bool pokeOther() {
        // With O_NONBLOCK, opening a pipe that nobody reads fails at once instead of waiting, so a
        // holder that has not opened its pipe yet counts as unreachable.
        const int fd = ::open(pipePath().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return false;
        struct stat st {};
        // A regular file at this path would accept the byte too, with nobody there to receive it.
        const bool fifo = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
        const bool written = fifo && ::write(fd, "a", 1) == 1;
        ::close(fd);
        return written;
    }

    SingleInstanceOptions options_;
    QObject home_; // the claiming thread's receiver of activations
    std::unique_ptr<ApplicationObject> object_;
    // These fields record what was acquired, and the destructor undoes exactly that: registered_
    // is set only on the bus route, the descriptors only on the lock route.
    bool registered_ = false;
    int lockFd_ = -1;
    int pipeFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace

std::string applicationObjectPath(const std::string& applicationID) {
    std::string path = "/";
    for (char c : applicationID) {
        // D-Bus object paths do not allow '-', though bus names do: "org.example.my-app" becomes
        // "/org/example/my_app".
        if (c == '.')
            path += '/';
        else if (c == '-')
            path += '_';
        else
            path += c;
    }
    return path;
}

std::string defaultLockFolder(const std::string& program) {
    // An unset, empty or relative value falls through to /tmp, where the uid keeps users apart:
    // "demo" for uid 1000 gives "/tmp/demo-1000".
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return std::string(runtime) + "/" + program;
    return "/tmp/" + program + "-" + std::to_string(::getuid());
}

std::optional<QDBusConnection> sessionBusIfAny() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    return bus;
}

std::unique_ptr<SingleInstance> makeLinuxSingleInstance(SingleInstanceOptions options) {
    return std::make_unique<LinuxSingleInstance>(std::move(options));
}

} // namespace platform
