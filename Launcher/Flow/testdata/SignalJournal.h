// A stand-in for the user interface: connected to every signal of an object as the UI controller
// will be (queued from other threads), it notes each signal on the main thread and may answer it.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace FlowTesting {

class SignalTap : public QObject {
    Q_OBJECT
public:
    SignalTap(std::string signature, std::function<void(const std::string&)> noted)
        : signature_(std::move(signature)), noted_(std::move(noted)) {}
public slots:
    void fired() { noted_(signature_); }

private:
    std::string signature_;
    std::function<void(const std::string&)> noted_;
};

class SignalJournal {
public:
    explicit SignalJournal(QObject* source);
    ~SignalJournal();

    // What to do, on the main thread, each time the signal of that signature arrives.
    void On(const std::string& signature, std::function<void()> reaction) {
        reactions_[signature] = std::move(reaction);
    }
    // The signatures noted so far, in order of arrival.
    const std::vector<std::string>& Noted() const { return noted_; }
    std::vector<std::string> NotedStartingWith(const std::string& prefix) const;
    size_t CountOf(const std::string& signature) const;
    // Runs the event loop until the condition holds (or a generous bound passes).
    static bool WaitUntil(const std::function<bool()>& condition);
    bool WaitFor(const std::string& signature, size_t count = 1) {
        return WaitUntil([&] { return CountOf(signature) >= count; });
    }

private:
    std::vector<std::unique_ptr<SignalTap>> taps_;
    std::map<std::string, std::function<void()>> reactions_;
    std::vector<std::string> noted_;
};

}  // namespace FlowTesting
