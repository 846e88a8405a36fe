#include "Shared/Version/Quad.h"

#include <cstdio>

#include "System/Debug/StackCrawl.h"

namespace {

constexpr const char* kSource = "Shared/Shared/Version/Quad.cpp";

bool CheckIndex(int index, int belowLine, int aboveLine) {
    if (index < 0) {
        Vexmoor::Debug::AssertFailed("index >= 0", kSource, belowLine);
        return false;
    }
    if (index >= Quad::Size()) {
        Vexmoor::Debug::AssertFailed("index < Size()", kSource, aboveLine);
        return false;
    }
    return true;
}

}  // namespace

Quad Quad::Parse(const char* text) {
    if (!text || !*text) return Invalid();
    int a, b, c, d;
    if (std::sscanf(text, "%d.%d.%d.%d", &a, &b, &c, &d) != 4) return Invalid();
    const Quad parsed(a, b, c, d);
    return parsed.IsValid() ? parsed : Invalid();
}

Quad& Quad::Assign(const Quad& other) {
    for (int i = 0; i < Size(); ++i) parts_[i] = other.parts_[i];
    return *this;
}

Quad* Quad::CopyTo(Quad* target) const {
    if (!target) return nullptr;
    target->Assign(*this);
    return target;
}

int32_t Quad::operator[](int index) const {
    // Outside 0 to 3 nothing past the parts is read.
    return CheckIndex(index, 108, 109) ? parts_[index] : -1;
}

int32_t& Quad::operator[](int index) {
    if (CheckIndex(index, 115, 116)) return parts_[index];
    thread_local int32_t scratch;
    scratch = -1;
    return scratch;
}

bool Quad::IsValid() const {
    for (const int32_t part : parts_)
        if (part < 0) return false;
    return true;
}

int Quad::Compare(const Quad& other) const {
    for (int i = 0; i < Size(); ++i) {
        if (parts_[i] < other.parts_[i]) return -1;
        if (parts_[i] > other.parts_[i]) return 1;
    }
    return 0;
}

std::string Quad::ToString() const {
    char text[48];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", parts_[0], parts_[1], parts_[2], parts_[3]);
    return text;
}
