/*
 * Hangs a tap on the signals of the watched object and notes their signatures as they arrive. The
 * taps belong to the thread that builds the journal, so signals from other threads are queued and
 * arrive only while that thread's event loop runs. WaitUntil keeps the loop turning for that
 * purpose.
 */
#include "Launcher/Flow/testdata/SignalJournal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QThread>

namespace FlowTesting {

SignalJournal::SignalJournal(QObject* source) {
    const QMetaObject* meta = source->metaObject();
    // Counting starts past QObject's own methods, so destroyed and objectNameChanged are not
    // tapped.
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal) continue;
        auto tap =
            std::make_unique<SignalTap>(method.methodSignature().toStdString(), [this](const std::string& s) {
                // Noted before the reaction runs, so a reaction already finds its own signal in
                // the journal.
                noted_.push_back(s);
                const auto found = reactions_.find(s);
                if (found != reactions_.end() && found->second) found->second();
            });
        const int slot = tap->metaObject()->indexOfSlot("fired()");
        // fired() takes no arguments, which lets one slot match a signal of any signature.
        QObject::connect(source, method, tap.get(), tap->metaObject()->method(slot), Qt::AutoConnection);
        taps_.push_back(std::move(tap));
    }
}

SignalJournal::~SignalJournal() = default;

std::vector<std::string> SignalJournal::NotedStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& s : noted_)
        if (s.rfind(prefix, 0) == 0) out.push_back(s);
    return out;
}

size_t SignalJournal::CountOf(const std::string& signature) const {
    size_t n = 0;
    for (const std::string& s : noted_) n += s == signature;
    return n;
}

bool SignalJournal::WaitUntil(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 60000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace FlowTesting
