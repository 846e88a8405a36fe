#pragma once

#include <cstdint>
#include <cstring>
#include <map>

#include "GameStub/GL/GLObject.h"

class GLBuffer;
class GLDevice;

// One row of the vertex element types: how an element reaches GL.
struct GLVertexElementType {
    char const* name;
    uint32_t type;
    int32_t components;
    bool normalised;
    uint32_t bytes;
};
constexpr int kGLVertexElementTypes = 14;
extern GLVertexElementType const kGLVertexElementTypeTable[kGLVertexElementTypes];

struct GLVertexElement {
    uint32_t stream = 0;
    // The generic attribute with a GLSL program; else 0 position, 2 normal, 3 colour,
    // 4 secondary colour, 8 to 13 texture coordinates.
    uint32_t usage = 0;
    uint32_t type = 0;    // row of the element type table
    uint32_t offset = 0;  // bytes into the stream's vertex
};

struct GLVertexDeclaration {
    static constexpr int kMaxElements = 16;
    uint32_t count = 0;
    GLVertexElement elements[kMaxElements];
};

// What a draw reads its vertices from. Bindings are compared as bytes up to the changed flag, so
// a binding is always made whole (zeroed first) by its constructor.
struct GLVertexBinding {
    static constexpr int kStreams = 3;
    struct Stream {
        GLBuffer* buffer;
        uint32_t stride;
        uint32_t divisor;
        uint32_t offset;
        uint32_t pad;
    };

    GLVertexBinding() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
    GLVertexBinding(GLVertexBinding const& other) { *this = other; }
    GLVertexBinding& operator=(GLVertexBinding const& other) {
        std::memcpy(static_cast<void*>(this), &other, sizeof *this);
        return *this;
    }
    bool operator<(GLVertexBinding const& other) const { return std::memcmp(this, &other, kKeyBytes) < 0; }
    bool operator==(GLVertexBinding const& other) const { return std::memcmp(this, &other, kKeyBytes) == 0; }

    GLVertexDeclaration const* declaration;
    GLBuffer* indexBuffer;
    Stream streams[kStreams];
    uint8_t changed;

    static constexpr size_t kKeyBytes = 16 + kStreams * sizeof(Stream);
};

// GL's client-array state for one input, as a vertex array holds it.
struct GLVertexInputState {
    uint8_t enabled = 0;
    int32_t components = 4;
    uint32_t type = 0x1406;  // GL_FLOAT
    uint8_t normalised = 0;
    int32_t stride = 0;
    uint32_t divisor = 0;
    uintptr_t pointer = 0;
    uint32_t buffer = 0;
};

// A vertex array object: the binding it was made for and a shadow of its client-array state,
// so that only changes are recorded. A device's own array has name 0 and is never pooled.
class GLVertexArray : public GLObject {
public:
    static constexpr int kSlots = 7;
    static constexpr int kGeneric = 16;
    static constexpr int kPosition = 16, kNormal = 17, kColour = 18, kSecondaryColour = 19, kTexCoord0 = 20;
    static constexpr int kTexCoords = 8;
    static constexpr int kInputs = kTexCoord0 + kTexCoords;

    ~GLVertexArray() override;

    // Pools the array and drops its cache entry, so that its binding gets a new array.
    void Recycle() override;
    // Drops the pack and unpack buffers it holds.
    void DropHeldBuffers();

    uint32_t name = 0;
    // The buffers bound in each slot: array, element, pixel pack, pixel unpack, ...
    uint32_t bufferNames[kSlots] = {};
    GLBuffer* packBuffer = nullptr;
    GLBuffer* unpackBuffer = nullptr;
    bool embedded = false;
    bool cached = false;
    GLVertexBinding binding;
    // Added to every stream's offset, in vertices, by indexed draws with a base vertex.
    int32_t baseVertex = 0;
    GLVertexInputState inputs[kInputs];
};

// A pooled array or a new one with a recycled name; count 1.
GLVertexArray* CreateVertexArray();

std::map<GLVertexBinding, GLVertexArray*>& GLVertexArrayCache();

// Binds the binding's vertex input: through the cached vertex array of an equal binding where the
// renderer has vertex array objects and no stream is dynamic, else through the device's own.
void BindVertexInput(GLDevice& device, GLVertexBinding const& binding);
// Brings GL's client arrays to what the array's binding asks, recording only changes.
void ApplyVertexInput(GLVertexArray* array, GLDevice& device);
// Re-records the whole of `source`'s client-array state into the array, after a context switch.
void SyncVertexArrayState(GLVertexArray* array, GLVertexArray const& source, GLDevice& device);
// Disables what the array has enabled and unbinds its buffers, when its device is left.
void ResetVertexArrayState(GLVertexArray* array, GLDevice& device);
