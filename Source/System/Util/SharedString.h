// A small reference-counted string: the characters and, when it owns them, the
// owner block (a 32-bit count followed by the text). A shared string without
// owner only points at text it does not own. Not thread-safe: the count
// changes without atomics, so one thread uses a string at a time.
#pragma once

#include <cstdint>
#include <string>

namespace Vexmoor::Util {

class SharedString {
public:
    struct OwnerBlock {
        int32_t count;
        char* Text() { return reinterpret_cast<char*>(this + 1); }
    };

    // The empty literal, no owner.
    SharedString() = default;
    // An owned copy of the text (empty for null), count 1.
    explicit SharedString(const char* text);
    explicit SharedString(const std::string& text);
    // Takes over one reference the caller holds on an existing owner block.
    static SharedString Adopt(OwnerBlock* block);
    // Points at characters it does not own.
    static SharedString Reference(const char* characters);
    // A new owner block with count 1 holding a copy of text (null = empty);
    // null when it cannot be allocated.
    static OwnerBlock* CreateOwnerBlock(const char* text);

    SharedString(const SharedString& other);
    SharedString& operator=(const SharedString& other);
    ~SharedString();

    // Back to the empty literal, dropping the owner block.
    void Reset();
    const char* Get() const { return characters_; }
    const OwnerBlock* Owner() const { return owner_; }

private:
    void Drop();

    const char* characters_ = "";
    OwnerBlock* owner_ = nullptr;
};

}  // namespace Vexmoor::Util
