#include "Platform/AppKit/InstanceChannel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMetaObject>
#include <QThread>
#include <QWidget>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace Vexmoor::Platform::AppKit {

namespace {

// A folder only this user may enter: whoever can put a socket there could answer for the holder.
bool IsPrivateFolder(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 0077) == 0;
}

// The socket and lock names of a channel name, whatever characters the name holds.
std::string ChannelPath(const std::string& name, const char* extension) {
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : name) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char file[64];
    std::snprintf(file, sizeof file, "/vexmoor-channel-%016llx.%s", static_cast<unsigned long long>(hash),
                  extension);
    return ChannelFolder() + file;
}

// Whether the peer of a connected local socket runs as this user.
bool IsSameUser(qintptr descriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == geteuid();
}

}  // namespace

std::string ChannelFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && IsPrivateFolder(runtime)) return runtime;
    const std::string own = "/tmp/vexmoor-" + std::to_string(geteuid());
    if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return IsPrivateFolder(own) ? own : std::string();
}

bool TakeChannelLine(std::string* buffer, std::string* line, bool* refused) {
    *refused = false;
    const size_t end = buffer->find('\n');
    if (end == std::string::npos) {
        *refused = buffer->size() > kLongestChannelMessage;
        return false;
    }
    if (end > kLongestChannelMessage) {
        *refused = true;
        return false;
    }
    line->assign(*buffer, 0, end);
    buffer->erase(0, end + 1);
    return true;
}

AskResult AskChannel(const std::string& name, const std::string& message, int timeoutMs, std::string* reply) {
    if (ChannelFolder().empty()) return AskResult::NoHolder;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(ChannelPath(name, "socket")));
    if (!socket.waitForConnected(timeoutMs)) {
        const auto error = socket.error();
        return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
                   ? AskResult::NoHolder
                   : AskResult::NoAnswer;
    }
    const QByteArray request = QByteArray::fromStdString(message + "\n");
    socket.write(request);
    QElapsedTimer clock;
    clock.start();
    std::string received;
    for (;;) {
        const int left = timeoutMs - int(clock.elapsed());
        if (left <= 0) return AskResult::NoAnswer;
        if (!socket.waitForReadyRead(left)) {
            // The holder went away mid-way, or is silent: either way it is not answering.
            if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0)
                return AskResult::NoAnswer;
            if (int(clock.elapsed()) >= timeoutMs) return AskResult::NoAnswer;
        }
        received += socket.readAll().toStdString();
        std::string line;
        bool refused = false;
        if (TakeChannelLine(&received, &line, &refused)) {
            if (reply) *reply = line;
            return AskResult::Answered;
        }
        if (refused) return AskResult::NoAnswer;
    }
}

struct ChannelHolder::State {
    Handler handler;
    std::mutex mutex;  // guards lock: a name may be claimed and given up from any thread
    std::unique_ptr<QLockFile> lock;
    // Only ever touched on the home thread, whose event loop answers the askers.
    std::unique_ptr<QLocalServer> server;
};

namespace {

// The application's thread answers for every holder, whichever thread claims the name: a
// thread of its own has no event loop to answer from, and a socket may not change threads.
bool OnHomeThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return !application || QThread::currentThread() == application->thread();
}

// Runs the work on the home thread: at once there, else in its event loop in the order given.
void OnHome(std::function<void()> work) {
    if (OnHomeThread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

bool Listen(const std::shared_ptr<ChannelHolder::State>& state, const QString& path);

}  // namespace

ChannelHolder::ChannelHolder(Handler handler) : state_(std::make_shared<State>()) {
    state_->handler = std::move(handler);
}

ChannelHolder::~ChannelHolder() {
    Release();
}

bool ChannelHolder::IsHolding() const {
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->lock != nullptr;
}

bool ChannelHolder::Claim(const std::string& name) {
    Release();
    if (ChannelFolder().empty()) return false;
    auto lock = std::make_unique<QLockFile>(QString::fromStdString(ChannelPath(name, "lock")));
    // Never stale by age: a living holder keeps its name however long it runs. A lock whose
    // process has died is taken over all the same.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) return false;
    const QString path = QString::fromStdString(ChannelPath(name, "socket"));
    if (OnHomeThread()) {
        if (!Listen(state_, path)) return false;
    } else {
        // The lock decides who holds the name; the socket opens in the home thread's loop.
        std::shared_ptr<State> state = state_;
        OnHome([state, path] { Listen(state, path); });
    }
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->lock = std::move(lock);
    return true;
}

void ChannelHolder::Release() {
    std::shared_ptr<QLockFile> lock;
    {
        std::lock_guard<std::mutex> guard(state_->mutex);
        lock = std::move(state_->lock);
    }
    // The lock goes only after the socket has closed: closing removes the socket's file, which
    // must not be the next holder's.
    std::shared_ptr<State> state = state_;
    OnHome([state, lock] {
        if (state->server) {
            state->server->close();
            state->server.reset();
        }
        if (lock) lock->unlock();
    });
}

namespace {

bool Listen(const std::shared_ptr<ChannelHolder::State>& shared, const QString& path) {
    // The lock is ours, so a socket left there is a dead holder's.
    QLocalServer::removeServer(path);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) return false;
    QLocalServer* listening = server.get();
    ChannelHolder::State* state = shared.get();
    QObject::connect(listening, &QLocalServer::newConnection, listening, [listening, state] {
        while (QLocalSocket* socket = listening->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!IsSameUser(socket->socketDescriptor())) {
                socket->abort();
                continue;
            }
            auto received = std::make_shared<std::string>();
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, state, received] {
                *received += socket->readAll().toStdString();
                std::string line;
                bool refused = false;
                if (TakeChannelLine(received.get(), &line, &refused)) {
                    const std::string reply = state->handler ? state->handler(line) : std::string();
                    socket->write(QByteArray::fromStdString(reply + "\n"));
                    socket->flush();
                    socket->disconnectFromServer();
                } else if (refused) {
                    socket->abort();
                }
            });
        }
    });
    shared->server = std::move(server);
    return true;
}

}  // namespace

void ActivateApplication() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        window->raise();
        window->activateWindow();
    }
}

}  // namespace Vexmoor::Platform::AppKit
