/*
 * Turns a vertex binding into recorded GL client-array commands and keeps a shadow of GL's state
 * in each array, so that state already in place need not be sent again. BindVertexInput answers
 * from the cache or picks an array to fill, and ApplyVertexInput compares that array's shadow with
 * the binding. Commands act on whichever array object is bound, so the recording paths make their
 * array current first. When a device is left and joined again, the reset and the resync work from
 * the same shadow.
 */
#include "GameStub/GL/GLVertexArray.h"

#include "GameStub/GL/GLBuffer.h"
#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLRecord.h"

namespace {

constexpr uint32_t kArrayBuffer = 0x8892;
constexpr uint32_t kElementArrayBuffer = 0x8893;
constexpr uint32_t kPixelPackBuffer = 0x88EB;
constexpr uint32_t kPixelUnpackBuffer = 0x88EC;
constexpr uint32_t kDynamicDraw = 0x88E8;
constexpr uint32_t kDynamicRead = 0x88E9;
constexpr uint32_t kTexture0 = 0x84C0;
constexpr uint32_t kFloat = 0x1406;
// The client-state arrays of position, normal, colour, secondary colour and texture coordinates.
constexpr uint32_t kClientArrays[4] = {0x8074, 0x8075, 0x8076, 0x845E};
constexpr uint32_t kTexCoordArray = 0x8078;

// With a buffer bound, GL reads the pointer argument as a byte offset into that buffer, so the
// offset travels as a pointer and is not dereferenced here.
void* Pointer(uintptr_t offset) {
    return reinterpret_cast<void*>(offset);
}

// The input of a declaration element, or -1 for one that binds nothing.
int InputOf(uint32_t usage, bool program) {
    // With a program the usage is the attribute index itself, 0 to 15. Without one it selects a
    // conventional array: usage 9, for instance, becomes input 21, the second set of texture
    // coordinates.
    if (program) return usage < static_cast<uint32_t>(GLVertexArray::kGeneric) ? static_cast<int>(usage) : -1;
    switch (usage) {
        case 0:
            return GLVertexArray::kPosition;
        case 2:
            return GLVertexArray::kNormal;
        case 3:
            return GLVertexArray::kColour;
        case 4:
            return GLVertexArray::kSecondaryColour;
        default:
            return usage >= 8 && usage <= 13 ? GLVertexArray::kTexCoord0 + static_cast<int>(usage - 8) : -1;
    }
}

// Records the pointer of input `i` from `s`.
void GLVertexArrayRecordPointer(int i, GLVertexInputState const& s, bool instancing,
                                GLVertexInputState const* old) {
    if (i < GLVertexArray::kGeneric) {
        GLRecordArgs("glVertexAttribPointerARB", static_cast<uint32_t>(i), s.components, s.type, s.normalised,
                     s.stride, Pointer(s.pointer));
        // The divisor is a separate command, sent when it differs from the old state or when there
        // is no old state to compare with, as in a resync.
        if (instancing && (!old || old->divisor != s.divisor))
            GLRecordArgs("glVertexAttribDivisorARB", static_cast<uint32_t>(i), s.divisor);
        return;
    }
    switch (i) {
        case GLVertexArray::kPosition:
            GLRecordArgs("glVertexPointer", s.components, s.type, s.stride, Pointer(s.pointer));
            break;
        case GLVertexArray::kNormal:
            GLRecordArgs("glNormalPointer", s.type, s.stride, Pointer(s.pointer));
            break;
        case GLVertexArray::kColour:
            GLRecordArgs("glColorPointer", s.components, s.type, s.stride, Pointer(s.pointer));
            break;
        case GLVertexArray::kSecondaryColour:
            GLRecordArgs("glSecondaryColorPointer", int32_t{3}, s.type, s.stride, Pointer(s.pointer));
            break;
        default:
            // glTexCoordPointer acts on the active client unit, so the unit has to be selected
            // first: input 21 selects 0x84C1.
            GLRecordArgs("glClientActiveTextureARB",
                         kTexture0 + static_cast<uint32_t>(i - GLVertexArray::kTexCoord0));
            GLRecordArgs("glTexCoordPointer", s.components, s.type, s.stride, Pointer(s.pointer));
            break;
    }
}

void RecordEnable(int i, bool on) {
    if (i < GLVertexArray::kGeneric) {
        GLRecordArgs(on ? "glEnableVertexAttribArrayARB" : "glDisableVertexAttribArrayARB",
                     static_cast<uint32_t>(i));
    } else if (i < GLVertexArray::kTexCoord0) {
        GLRecordArgs(on ? "glEnableClientState" : "glDisableClientState",
                     kClientArrays[i - GLVertexArray::kPosition]);
    } else {
        GLRecordArgs("glClientActiveTextureARB",
                     kTexture0 + static_cast<uint32_t>(i - GLVertexArray::kTexCoord0));
        GLRecordArgs(on ? "glEnableClientState" : "glDisableClientState", kTexCoordArray);
    }
}

// A device's own array stands for GL's default one, so it is bound as null. Without vertex array
// objects there is nothing to switch.
void MakeCurrent(GLVertexArray* array, GLDevice& device) {
    if (device.vertexArrayObjects) device.BindVertexArray(array->embedded ? nullptr : array);
}

}  // namespace

GLVertexElementType const kGLVertexElementTypeTable[kGLVertexElementTypes] = {
    {"INVALID", 0, 0, false, 0},      {"FLOAT1", kFloat, 1, false, 4},  {"FLOAT2", kFloat, 2, false, 8},
    {"FLOAT3", kFloat, 3, false, 12}, {"FLOAT4", kFloat, 4, false, 16}, {"UBYTE4", 0x1401, 4, false, 4},
    {"UBYTE4N", 0x1401, 4, true, 4},  {"SHORT", 0x1402, 1, false, 2},   {"SHORT2", 0x1402, 2, false, 4},
    {"SHORT4", 0x1402, 4, false, 8},  {"SHORT2N", 0x1402, 2, true, 4},  {"SHORT4N", 0x1402, 4, true, 8},
    {"USHORT2N", 0x1403, 2, true, 4}, {"USHORT4N", 0x1403, 4, true, 8},
};

std::map<GLVertexBinding, GLVertexArray*>& GLVertexArrayCache() {
    static auto* cache = new std::map<GLVertexBinding, GLVertexArray*>;
    return *cache;
}

GLVertexArray* CreateVertexArray() {
    auto* array = static_cast<GLVertexArray*>(GLVertexArrayPool().Take());
    if (!array) {
        array = new GLVertexArray;
        array->name = GLVertexArrayNames().AcquireName();
    }
    // A pooled array arrives with its old name, shadow and binding. The flag makes the next
    // ApplyVertexInput go through the pointers, and the caller has to fill in the binding before
    // that.
    array->binding.changed = 1;
    array->references = 1;
    return array;
}

GLVertexArray::~GLVertexArray() {
    DropHeldBuffers();
    if (!embedded) GLVertexArrayNames().ReleaseName(name);
}

void GLVertexArray::DropHeldBuffers() {
    GLAssign(packBuffer, static_cast<GLBuffer*>(nullptr));
    GLAssign(unpackBuffer, static_cast<GLBuffer*>(nullptr));
}

void GLVertexArray::Recycle() {
    if (embedded) return;
    // The cache must not answer this array for its old binding once the array serves another.
    if (cached) {
        // The binding is the key this array was stored under, so its compared bytes must not
        // change while the array is cached; ApplyVertexInput clears only the changed flag, which
        // lies outside them. The test of the found entry spares one that belongs to another array.
        auto& cache = GLVertexArrayCache();
        auto found = cache.find(binding);
        if (found != cache.end() && found->second == this) cache.erase(found);
        cached = false;
    }
    // The OpenGL object keeps its bindings while pooled, so the names stay true.
    DropHeldBuffers();
    GLVertexArrayPool().Put(this);
}

void BindVertexInput(GLDevice& device, GLVertexBinding const& binding) {
    bool dynamic = false;
    for (GLVertexBinding::Stream const& stream : binding.streams)
        if (stream.buffer && (stream.buffer->usage == kDynamicDraw || stream.buffer->usage == kDynamicRead))
            dynamic = true;
    GLVertexArray* array = &device.vertexInput;
    if (device.vertexArrayObjects && !dynamic) {
        // A miss inserts a null entry, and the reference lets the new array be written into it
        // below. On a hit the array object already holds its pointers and index buffer, so binding
        // it is enough.
        GLVertexArray*& entry = GLVertexArrayCache()[binding];
        if (entry) {
            device.BindVertexArray(entry);
            return;
        }
        // The cache holds the array's creation reference.
        entry = array = CreateVertexArray();
        array->cached = true;
    }
    array->binding = binding;
    // This has to follow the copy, which brings the caller's flag along. A freshly made binding
    // has 0 there, and ApplyVertexInput would then return before it recorded a single pointer.
    array->binding.changed = 1;
    ApplyVertexInput(array, device);
}

void ApplyVertexInput(GLVertexArray* array, GLDevice& device) {
    MakeCurrent(array, device);
    GLVertexBinding& binding = array->binding;
    uint32_t const indexName = binding.indexBuffer ? binding.indexBuffer->name : 0;
    // The index buffer is compared before the changed test, so a new one is recorded even when the
    // flag is clear.
    if (indexName != array->bufferNames[1]) {
        GLRecordArgs("glBindBuffer_", kElementArrayBuffer, indexName);
        array->bufferNames[1] = indexName;
    }
    if (!binding.changed) return;
    binding.changed = 0;

    bool const program = device.bindings.glslProgram != 0;
    bool used[GLVertexArray::kInputs] = {};
    if (GLVertexDeclaration const* declaration = binding.declaration) {
        uint32_t const count = declaration->count < GLVertexDeclaration::kMaxElements
                                   ? declaration->count
                                   : GLVertexDeclaration::kMaxElements;
        for (uint32_t e = 0; e < count; ++e) {
            GLVertexElement const& element = declaration->elements[e];
            if (!program && (element.usage == 1 || element.usage == 7)) continue;
            int const input = InputOf(element.usage, program);
            // An element that binds nothing or is out of range is skipped. Unless another element
            // uses the same input, it counts as unused and is switched off below if an earlier
            // binding had enabled it.
            if (input < 0 || element.stream >= GLVertexBinding::kStreams ||
                element.type >= kGLVertexElementTypes)
                continue;
            GLVertexBinding::Stream const& stream = binding.streams[element.stream];
            uint32_t const bufferName = stream.buffer ? stream.buffer->name : 0;
            if (bufferName != array->bufferNames[0]) {
                GLRecordArgs("glBindBuffer_", kArrayBuffer, bufferName);
                array->bufferNames[0] = bufferName;
            }
            if (stream.buffer && stream.buffer->hasRange) stream.buffer->Flush();
            GLVertexElementType const& type = kGLVertexElementTypeTable[element.type];
            GLVertexInputState next;
            // The old enabled flag is carried over because the loop after the elements compares it
            // with what is used. Set to 1 here, an input that was off would look enabled already
            // and no enable command would be recorded.
            next.enabled = array->inputs[input].enabled;
            next.components = input == GLVertexArray::kSecondaryColour ? 3 : type.components;
            next.type = type.type;
            next.normalised = type.normalised ? 1 : 0;
            next.stride = static_cast<int32_t>(stream.stride);
            next.divisor = stream.divisor;
            // The sum is signed and 64 bits wide, so a negative base vertex moves the pointer
            // back. With stream offset 96, base vertex -2, stride 24 and element offset 12 the
            // pointer is 96 - 48 + 12 = 60.
            next.pointer = static_cast<uintptr_t>(static_cast<int64_t>(stream.offset) +
                                                  int64_t{array->baseVertex} * stream.stride) +
                           element.offset;
            next.buffer = bufferName;
            GLVertexArrayRecordPointer(input, next, device.instancedArrays, &array->inputs[input]);
            array->inputs[input] = next;
            used[input] = true;
        }
    }
    for (int i = 0; i < GLVertexArray::kInputs; ++i) {
        if (used[i] == (array->inputs[i].enabled != 0)) continue;
        RecordEnable(i, used[i]);
        array->inputs[i].enabled = used[i] ? 1 : 0;
    }
    if (!program) device.positionArrayEnabled = used[GLVertexArray::kPosition];
}

void SyncVertexArrayState(GLVertexArray* array, GLVertexArray const& source, GLDevice& device) {
    MakeCurrent(array, device);
    int const texCoords =
        device.textureUnits < GLVertexArray::kTexCoords ? device.textureUnits : GLVertexArray::kTexCoords;
    for (int i = 0; i < GLVertexArray::kTexCoord0 + texCoords; ++i) {
        GLVertexInputState const& s = source.inputs[i];
        if (s.enabled) {
            // A pointer is taken relative to the buffer bound when it is given.
            GLRecordArgs("glBindBuffer_", kArrayBuffer, s.buffer);
            GLVertexArrayRecordPointer(i, s, device.instancedArrays, nullptr);
        }
        // Off is recorded as well as on, because the array in GL may have inputs enabled that the
        // source has not.
        RecordEnable(i, s.enabled != 0);
    }
    // The loop leaves the last pointer's buffer bound, so the binding in the source's shadow is
    // put back afterwards.
    GLRecordArgs("glBindBuffer_", kArrayBuffer, source.bufferNames[0]);
    GLRecordArgs("glBindBuffer_", kElementArrayBuffer, source.bufferNames[1]);
    GLRecordArgs("glBindBuffer_", kPixelPackBuffer, source.bufferNames[2]);
    GLRecordArgs("glBindBuffer_", kPixelUnpackBuffer, source.bufferNames[3]);
    if (array != &source) {
        std::memcpy(array->inputs, source.inputs, sizeof array->inputs);
        std::memcpy(array->bufferNames, source.bufferNames, sizeof array->bufferNames);
    }
}

// The shadow is left untouched, still naming what was enabled and bound, because
// SyncVertexArrayState can restore GL from it. Until that resync it does not match GL, and
// ApplyVertexInput would skip commands that are needed.
void ResetVertexArrayState(GLVertexArray* array, GLDevice& device) {
    MakeCurrent(array, device);
    for (int i = 0; i < GLVertexArray::kInputs; ++i)
        if (array->inputs[i].enabled) RecordEnable(i, false);
    uint32_t const targets[4] = {kElementArrayBuffer, kArrayBuffer, kPixelPackBuffer, kPixelUnpackBuffer};
    int const slots[4] = {1, 0, 2, 3};
    for (int k = 0; k < 4; ++k)
        if (array->bufferNames[slots[k]]) GLRecordArgs("glBindBuffer_", targets[k], 0u);
}
