// The Qt application of a launcher that runs once per user: the first process holds the name of
// its identifier; a later one asks the holder, which answers with its own game argument, and can
// bring the holder's window to the front.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>
#include <memory>

class QWidget;

namespace Vexmoor::Platform::AppKit {
class ChannelHolder;
}

namespace Kestrin {

class SingleApplication : public QApplication {
    Q_OBJECT

public:
    // The name is made of the identifier and the user; the game argument is the reply every
    // message gets.
    SingleApplication(const QString& identifier, int& argc, char** argv, const QString& gameArgument);
    ~SingleApplication() override;

    // True while another process holds the name; once it is free, this process takes it.
    bool isRunning();
    // Lets the name go while the process still runs: a later launcher takes it at once.
    void releaseName();
    // The holder's reply: a null text when no holder takes the connection (two tries, 250 ms
    // apart), an empty one when it does not answer within the time.
    QString sendMessage(const QString& message, int timeoutMs);
    void setActivationWindow(QWidget* window, bool activateOnMessage = true);
    QWidget* activationWindow() const;
    const QString& channelName() const { return name_; }

public slots:
    // Un-minimises, raises and activates the activation window.
    void activateWindow();

signals:
    // After each message has been answered.
    void messageReceived(const QString& message);

private:
    QString name_;
    QString gameArgument_;
    QPointer<QWidget> window_;
    std::unique_ptr<Vexmoor::Platform::AppKit::ChannelHolder> holder_;
};

}  // namespace Kestrin
