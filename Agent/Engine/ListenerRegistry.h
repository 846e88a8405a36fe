// The listeners of one kind that a component notifies. Listeners are not owned; one may be added
// more than once and is then notified once per addition. Notifications hold the registry's
// recursive lock, so a listener may add or remove listeners from within a notification, and
// other threads' changes wait until the notification is over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace Agent {

template <typename T>
class ListenerRegistry {
public:
    using Call = std::function<void(T&)>;

    ListenerRegistry() = default;
    ListenerRegistry(const ListenerRegistry&) = delete;
    ListenerRegistry& operator=(const ListenerRegistry&) = delete;
    virtual ~ListenerRegistry() = default;

    // Calls `call` once for each listener, in the order added. Listeners added meanwhile wait for
    // the next notification; listeners removed meanwhile are not called any more.
    virtual void Notify(const Call& call) {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        ++notifying_;
        const size_t count = listeners_.size();
        for (size_t i = 0; i < count; ++i)
            if (T* listener = listeners_[i]) call(*listener);
        if (--notifying_ == 0 && holes_) {
            listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), nullptr), listeners_.end());
            holes_ = false;
        }
    }

    // Called under the lock after each addition.
    virtual void OnListenerAdded(T& listener) { (void)listener; }

    // Appends the listener (null is ignored), then OnListenerAdded.
    void AddListener(T* listener) {
        if (!listener) return;
        std::lock_guard<std::recursive_mutex> hold(lock_);
        listeners_.push_back(listener);
        OnListenerAdded(*listener);
    }

    // Removes every occurrence of the listener.
    void RemoveListener(T* listener) {
        if (!listener) return;
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (notifying_ > 0) {
            // A notification walks the vector: leave holes that it skips and closes at its end.
            for (T*& entry : listeners_)
                if (entry == listener) entry = nullptr, holes_ = true;
        } else {
            listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
        }
    }

    // How many times the listener is registered.
    size_t CountOf(const T* listener) const {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        return size_t(std::count(listeners_.begin(), listeners_.end(), listener));
    }

private:
    mutable std::recursive_mutex lock_;
    std::vector<T*> listeners_;  // null entries only while notifying_ > 0
    int notifying_ = 0;
    bool holes_ = false;
};

}  // namespace Agent
