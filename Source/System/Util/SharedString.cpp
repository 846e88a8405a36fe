#include "System/Util/SharedString.h"

#include <cstring>

#include "System/Memory/Memory.h"

namespace Vexmoor::Util {

SharedString::OwnerBlock* SharedString::CreateOwnerBlock(const char* text) {
    if (text == nullptr) text = "";
    const size_t length = std::strlen(text);
    auto* block = static_cast<OwnerBlock*>(Memory::Allocate(sizeof(OwnerBlock) + length + 1, 0));
    if (block == nullptr) return nullptr;
    block->count = 1;
    std::memcpy(block->Text(), text, length + 1);
    return block;
}

SharedString::SharedString(const char* text) : owner_(CreateOwnerBlock(text)) {
    if (owner_ != nullptr) characters_ = owner_->Text();
}

SharedString::SharedString(const std::string& text) : SharedString(text.c_str()) {}

SharedString SharedString::Adopt(OwnerBlock* block) {
    SharedString s;
    if (block != nullptr) {
        s.owner_ = block;
        s.characters_ = block->Text();
    }
    return s;
}

SharedString SharedString::Reference(const char* characters) {
    SharedString s;
    s.characters_ = characters != nullptr ? characters : "";
    return s;
}

SharedString::SharedString(const SharedString& other) {
    *this = other;
}

SharedString& SharedString::operator=(const SharedString& other) {
    // Take the new reference before dropping the old one, so self-assignment is safe.
    OwnerBlock* previous = owner_;
    if (other.owner_ != nullptr) {
        ++other.owner_->count;
        owner_ = other.owner_;
        characters_ = owner_->Text();
    } else {
        owner_ = nullptr;
        characters_ = other.characters_;
    }
    if (previous != nullptr && --previous->count == 0) Memory::FreeIfSet(previous);
    return *this;
}

SharedString::~SharedString() {
    Drop();
}

void SharedString::Reset() {
    Drop();
    characters_ = "";
}

void SharedString::Drop() {
    if (owner_ != nullptr && --owner_->count == 0) Memory::FreeIfSet(owner_);
    owner_ = nullptr;
}

}  // namespace Vexmoor::Util
