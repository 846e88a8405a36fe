#pragma once

#include <cstdint>
#include <cstring>

#include "GameStub/GL/GLObject.h"

// Records a command whose arguments are plain values, each stored in its own size in order
// (a bool-like flag passed as uint8_t takes one byte, a double eight).
template <class... A>
void GLRecordArgs(char const* name, A... args) {
    uint8_t* at = GLLayerRecord(name, static_cast<uint32_t>((0 + ... + sizeof(A))));
    ((GLStore(at, args), at += sizeof(A)), ...);
}

// The same with `count` floats or doubles inline after the leading values.
template <class T, class... A>
void GLRecordArray(char const* name, T const* values, uint32_t count, A... args) {
    uint32_t const lead = static_cast<uint32_t>((0 + ... + sizeof(A)));
    uint8_t* at = GLLayerRecord(name, lead + count * static_cast<uint32_t>(sizeof(T)));
    ((GLStore(at, args), at += sizeof(A)), ...);
    std::memcpy(at, values, count * sizeof(T));
}

// glEnable when `on`, else glDisable.
inline void GLRecordCapability(uint32_t capability, bool on) {
    GLRecordArgs(on ? "glEnable" : "glDisable", capability);
}
