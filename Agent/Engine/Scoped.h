// A holder of one reference to a reference-counted object.
#pragma once

#include <utility>

namespace Agent {

template <typename T>
class Scoped {
public:
    Scoped() = default;
    // Takes a reference of its own (objects start without references).
    explicit Scoped(T* object) : object_(object) {
        if (object_) object_->AddRef();
    }
    Scoped(const Scoped& other) : Scoped(other.object_) {}
    Scoped(Scoped&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Scoped& operator=(Scoped other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Scoped() {
        if (object_) object_->Release();
    }

    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

}  // namespace Agent
