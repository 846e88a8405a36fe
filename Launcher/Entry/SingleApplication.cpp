/*
 * Claims a per-user channel name or questions the process that holds it. A start polls isRunning()
 * until it takes the name or gives up and calls sendMessage(); the holder's callback replies and
 * queues messageReceived, which can raise the window. Claiming and asking share name_, so two
 * processes meet only when identifier, user id and folder root agree.
 */
#include "Launcher/Entry/SingleApplication.h"

#include <unistd.h>

#include <QMetaObject>
#include <QWidget>

#include "Platform/AppKit/InstanceChannel.h"
#include "System/File/File.h"
#include "System/Time/Time.h"

namespace Kestrin {

namespace {

constexpr uint32_t kRetryPauseMs = 250;

}  // namespace

SingleApplication::SingleApplication(const QString& identifier, int& argc, char** argv,
                                     const QString& gameArgument)
    : QApplication(argc, argv), gameArgument_(gameArgument) {
    // The channel folder is the user's own already; the user's id keeps the name apart too when
    // several users share one folder, and the folder root keeps launchers under other roots apart.
    name_ = QString::fromStdString(Vexmoor::File::ScopedToFolderRoot(
        (identifier + QStringLiteral("-") + QString::number(getuid())).toStdString()));
    holder_ = std::make_unique<Vexmoor::Platform::AppKit::ChannelHolder>([this](const std::string& message) {
        const QString text = QString::fromStdString(message);
        // Told once the reply is on its way.
        QMetaObject::invokeMethod(
            this, [this, text] { emit messageReceived(text); }, Qt::QueuedConnection);
        return gameArgument_.toStdString();
    });
}

SingleApplication::~SingleApplication() {
    // The callback reads members through this, so the holder goes while they and the application
    // still exist.
    holder_.reset();
}

void SingleApplication::releaseName() {
    if (holder_->IsHolding()) holder_->Release();
}

bool SingleApplication::isRunning() {
    if (holder_->IsHolding()) return false;
    return !holder_->Claim(name_.toStdString());
}

QString SingleApplication::sendMessage(const QString& message, int timeoutMs) {
    using Vexmoor::Platform::AppKit::AskResult;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string reply;
        // Each try gets half the time: 10000 ms gives 5000. NoAnswer ends the loop at once; other
        // failures get one retry after the pause.
        const AskResult result = Vexmoor::Platform::AppKit::AskChannel(
            name_.toStdString(), message.toStdString(), timeoutMs / 2, &reply);
        if (result == AskResult::Answered) return QString::fromStdString(reply).append(QStringLiteral(""));
        if (result == AskResult::NoAnswer) return QStringLiteral("");
        if (attempt == 0) Vexmoor::Time::SleepMilliseconds(kRetryPauseMs);
    }
    return QString();
}

void SingleApplication::setActivationWindow(QWidget* window, bool activateOnMessage) {
    window_ = window;
    // Connecting again elsewhere adds no second call per message.
    if (activateOnMessage)
        connect(this, &SingleApplication::messageReceived, this, &SingleApplication::activateWindow,
                Qt::UniqueConnection);
}

QWidget* SingleApplication::activationWindow() const {
    return window_;
}

void SingleApplication::activateWindow() {
    // The QPointer turns null once the widget is destroyed, so a late message does nothing.
    if (!window_) return;
    // Clears only the minimised bit; a maximised window stays maximised.
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->raise();
    window_->activateWindow();
}

}  // namespace Kestrin
