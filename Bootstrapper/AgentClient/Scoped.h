// The agent client's counted reference to a reference-counted record: copying adds a reference,
// destruction and reassignment release one.
#pragma once

#include <utility>

namespace Agent {
// The Bootstrapper's client: its names differ from the Agent's own of the same spelling.
inline namespace Client {

template <typename T>
class Scoped {
public:
    Scoped() = default;
    explicit Scoped(T* object) : object_(object) {
        if (object_) object_->AddRef();
    }
    Scoped(const Scoped& other) : Scoped(other.object_) {}
    Scoped(Scoped&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ~Scoped() { Reset(); }
    Scoped& operator=(Scoped other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }

    void Reset() {
        if (T* gone = std::exchange(object_, nullptr)) gone->Release();
    }
    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

}  // namespace Client
}  // namespace Agent
