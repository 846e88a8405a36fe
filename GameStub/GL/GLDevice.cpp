/*
 * Turns bind requests into recorded layer commands and drops the requests that would change
 * nothing. The GL names last asked for sit in bindings, while counted pointers for unit textures,
 * samplers, some buffers, the renderbuffer and the vertex array keep the objects alive, so a bind
 * usually has to update both. ApplyBindings and ResetBindings work on names alone and leave the
 * pointers as they are: GL can be cleared and later brought back from the shadow by a forced
 * apply. Framebuffers and programs are bound without being counted. GLCallWithString differs from
 * the rest in that it waits for the worker's answer.
 */
#include "GameStub/GL/GLDevice.h"

#include <cstring>

#include "GameStub/GLCommands/GLKinds.h"

namespace {

constexpr uint32_t kTexture2D = 0x0DE1;
constexpr uint32_t kTexture3D = 0x806F;
constexpr uint32_t kTextureCubeMap = 0x8513;
constexpr uint32_t kTextureRectangle = 0x84F5;
constexpr uint32_t kRenderbuffer = 0x8D41;
constexpr uint32_t kTexture0 = 0x84C0;
constexpr uint32_t kFramebuffer = 0x8D40;
constexpr uint32_t kReadFramebuffer = 0x8CA8;
constexpr uint32_t kDrawFramebuffer = 0x8CA9;
constexpr uint32_t kVertexProgram = 0x8620;
constexpr uint32_t kFragmentProgram = 0x8804;
constexpr uint32_t kUnpackClientStorage = 0x85B2;
constexpr uint32_t kPixelPackBuffer = 0x88EB;
constexpr uint32_t kPixelUnpackBuffer = 0x88EC;
constexpr uint32_t kUniformBuffer = 0x8DEE;
constexpr uint32_t kVertexParameterBuffer = 0x8DA2;
constexpr uint32_t kFragmentParameterBuffer = 0x8DA4;

// Indexed by the kinds GLTextureKind returns, so the two must keep the same order: ApplyBindings
// and ResetBindings turn a shadow slot back into a bind target through this table.
constexpr uint32_t kKindTargets[GLBindingState::kKinds] = {kTexture2D, kTexture3D, kTextureCubeMap,
                                                           kTextureRectangle};

// Both arguments are packed as 32-bit words, a at byte 0 and b at byte 4, in the order of the GL
// call.
void Record2(char const* name, uint32_t a, uint32_t b) {
    uint8_t* block = GLLayerRecord(name, 8);
    GLStore(block, a);
    GLStore(block + 4, b);
}
void Record1(char const* name, uint32_t a) {
    GLStore(GLLayerRecord(name, 4), a);
}
// A GLSL handle travels in a pointer-sized slot.
void RecordHandle(char const* name, uint32_t handle) {
    GLStore<void*>(GLLayerRecord(name, 8), reinterpret_cast<void*>(static_cast<uintptr_t>(handle)));
}

}  // namespace

// Several targets can share one kind and therefore one shadow slot per unit. A caller must test
// for -1 before using the result as an index.
int GLTextureKind(uint32_t target) {
    switch (target) {
        case kTexture2D:
            return 0;
        case kTexture3D:
            return 1;
        case kTextureCubeMap:
            return 2;
        case kTextureRectangle:
        case kRenderbuffer:
            return 3;
        default:
            // The six cube-map face targets count as the cube map itself, so 0x8515 and 0x851A
            // both give kind 2 while 0x851B gives -1.
            return target >= 0x8515 && target <= 0x851A ? 2 : -1;
    }
}

// Bit 0 of identity alone decides the command; the floats are not looked at when it is set, so
// code that edits m must also keep that bit true to it.
void UploadMatrix(GLMatrixRecord& record) {
    if (record.identity & 1)
        GLLayerRecord("glLoadIdentity", 0);
    else
        std::memcpy(GLLayerRecord("glLoadMatrixf", sizeof record.m), record.m, sizeof record.m);
    record.changed = 0;
}

// currentVertexArray is declared before vertexInput, so at this point only the address of
// vertexInput may be used, not its contents. The embedded array is a member and lives exactly as
// long as the device, which is why it is left out of the AddRef and Release calls below.
GLDevice::GLDevice() : currentVertexArray(&vertexInput), wrapper(*this, &contextRecord, GLLayerWorker()) {
    vertexInput.embedded = true;
}

// Both current-device slots are cleared first, so nothing run by the releases below can reach a
// half-destroyed device through them. After that each counted pointer gives up its reference.
GLDevice::~GLDevice() {
    if (Current() == this) Current() = nullptr;
    if (GLWrapperDevice::Current() == this) GLWrapperDevice::Current() = nullptr;
    // The wrapper's two swap fences are the device's: they go back to the pool with it.
    for (void*& slot : wrapper.fences) {
        if (slot) Release(static_cast<GLFence*>(slot));
        slot = nullptr;
    }
    for (GLTexture*& t : samplerTextures) GLAssign(t, static_cast<GLTexture*>(nullptr));
    for (GLTexture*& t : unitTextures) GLAssign(t, static_cast<GLTexture*>(nullptr));
    for (GLBuffer*& b : bufferSlots) GLAssign(b, static_cast<GLBuffer*>(nullptr));
    for (GLBuffer*& b : parameterBuffers) GLAssign(b, static_cast<GLBuffer*>(nullptr));
    // These are deleted outright whatever their count, so the loops above must already have
    // dropped the references held by the slots; a later Release would touch freed memory.
    for (GLBuffer* b : ownedConstantBuffers) delete b;
    GLAssign(currentRenderbuffer, static_cast<GLTexture*>(nullptr));
    for (GLTexture** t : {&systemColour, &systemDepth, &systemStencil, &resizingBuffer})
        GLAssign(*t, static_cast<GLTexture*>(nullptr));
    if (systemFramebuffer) {
        // The link is cut before the delete so that the framebuffer's destructor finds no device
        // to work on.
        systemFramebuffer->device = nullptr;
        delete systemFramebuffer;
    }
    GLAssign(linkedProgram, static_cast<GLGLSLProgram*>(nullptr));
    // Only an array taken with AddRef in BindVertexArray is released; the embedded one just lets
    // go of its buffers.
    if (currentVertexArray != &vertexInput) Release(currentVertexArray);
    vertexInput.DropHeldBuffers();
    // Fences outlive their device only in the pool: a later create gives them a new device.
    for (GLFence* fence : fences) fence->device = nullptr;
}

GLDevice*& GLDevice::Current() {
    static GLDevice* current = nullptr;
    return current;
}

// Works on the active unit, and each unit holds at most one texture whatever its target. The early
// return compares objects, not names or targets, so passing null to an empty unit records nothing.
void GLDevice::BindTexture(uint32_t target, GLTexture* texture) {
    uint32_t const unit = bindings.activeUnit;
    GLTexture*& held = unitTextures[unit];
    if (held == texture) return;
    if (held) {
        int const oldKind = GLTextureKind(held->target);
        // A texture held under another target would stay bound beside the new one, so that target
        // is unbound first. Going from a 2D texture to a 3D one records two binds, (2D, 0) and
        // then (3D, name). With the same target the new bind simply replaces the old.
        if (held->target != target) {
            Record2("glBindTexture", held->target, 0);
            if (oldKind >= 0) bindings.textures[oldKind][unit] = 0;
        }
        // The slot is emptied before Release, which may destroy the texture; whatever that sets
        // off then sees a free unit and not a dying pointer.
        GLTexture* const old = held;
        held = nullptr;
        Release(old);
    }
    uint32_t name = 0;
    if (texture) {
        AddRef(texture);
        name = texture->name;
    }
    Record2("glBindTexture", target, name);
    held = texture;
    int const kind = GLTextureKind(target);
    // A target without a kind is still bound in GL, but has no shadow slot to note it in.
    if (kind >= 0) bindings.textures[kind][unit] = name;
}

void GLDevice::ForgetTexture(GLTexture* texture) {
    // Only a texture nobody holds goes away, so these bindings hold no count of it.
    if (currentRenderbuffer == texture) {
        currentRenderbuffer = nullptr;
        Record2("glBindRenderbufferEXT", kRenderbuffer, 0);
        bindings.renderbuffer = 0;
    }
    // SetActiveTexture moves the shadow's active unit during the loop, so the caller's unit is
    // remembered here and selected again afterwards. If no unit held the texture, neither step
    // records anything.
    uint32_t const active = bindings.activeUnit;
    for (uint32_t unit = 0; unit < 16; ++unit) {
        if (unitTextures[unit] != texture) continue;
        unitTextures[unit] = nullptr;
        SetActiveTexture(unit);
        Record2("glBindTexture", texture->target, 0);
        int const kind = GLTextureKind(texture->target);
        if (kind >= 0) bindings.textures[kind][unit] = 0;
    }
    SetActiveTexture(active);
    for (GLTexture*& sampler : samplerTextures)
        if (sampler == texture) sampler = nullptr;
}

// The switch keeps a reference for the five targets it names; for others only the name is cached,
// and the caller must keep the buffer alive.
void GLDevice::BindBuffer(GLBuffer* buffer, uint32_t target) {
    if (!target) target = buffer ? buffer->target : 0;
    int const slot = GLBufferTargetSlot(target);
    switch (target) {
        case kPixelPackBuffer:
            GLAssign(currentVertexArray->packBuffer, buffer);
            break;
        case kPixelUnpackBuffer:
            GLAssign(currentVertexArray->unpackBuffer, buffer);
            break;
        case kUniformBuffer:
            GLAssign(bufferSlots[0], buffer);
            break;
        case kVertexParameterBuffer:
        case kFragmentParameterBuffer:
            GLAssign(parameterBuffers[target == kVertexParameterBuffer ? 0 : 1], buffer);
            break;
        default:
            break;
    }
    // The return to the embedded array has to come before the name check, because bufferNames
    // belongs to the current array and the bind must be compared with, and noted in, the embedded
    // one.
    if (currentVertexArray != &vertexInput && bindings.vertexArray) {
        Record1("glBindVertexArrayAPPLE", 0);
        bindings.vertexArray = 0;
        GLVertexArray* const old = currentVertexArray;
        currentVertexArray = &vertexInput;
        Release(old);
    }
    uint32_t const name = buffer ? buffer->name : 0;
    if (currentVertexArray->bufferNames[slot] == name) return;
    Record2("glBindBuffer_", target, name);
    // Parameter buffers also need an indexed bind: index 0, from offset 0 over the whole size. A
    // 256-byte buffer named 4 gives (target, 0, 4, 0, 256); null gives name 0 and size 0.
    if (target == kVertexParameterBuffer || target == kFragmentParameterBuffer)
        GLBindBufferRangeNV(target, 0, name, 0, buffer ? static_cast<int32_t>(buffer->size) : 0);
    currentVertexArray->bufferNames[slot] = name;
}

// The object and its name are tracked apart: the name decides whether a command is recorded, the
// object decides whose reference is held.
void GLDevice::BindRenderbuffer(GLTexture* renderbuffer) {
    uint32_t const name = renderbuffer ? renderbuffer->name : 0;
    if (renderbuffer == currentRenderbuffer && name == bindings.renderbuffer) return;
    if (name == bindings.renderbuffer) {
        // The same GL name through another object: hold the one asked for.
        GLAssign(currentRenderbuffer, renderbuffer);
        return;
    }
    GLAssign(currentRenderbuffer, renderbuffer);
    Record2("glBindRenderbufferEXT", kRenderbuffer, name);
    bindings.renderbuffer = name;
}

// Only the reference changes here; no GL bind is recorded.
void GLDevice::SetSamplerTexture(uint32_t index, GLTexture* texture) {
    if (index > 15) return;
    GLAssign(samplerTextures[index], texture);
}

// Compares and stores the name only. No reference is taken and linkedProgram is left alone, so the
// caller answers for the program's lifetime.
void GLDevice::UseProgram(GLGLSLProgram* program) {
    uint32_t const name = program ? program->name : 0;
    if (name == bindings.glslProgram) return;
    RecordHandle("glUseProgram", name);
    bindings.glslProgram = name;
}

void GLDevice::BindFramebuffer(GLFramebuffer* framebuffer, uint32_t target) {
    uint32_t const name = framebuffer ? framebuffer->name : 0;
    // The pointer is set before the name check, so it follows the request even when GL already has
    // that name bound. For the combined target both names must match before the bind can be
    // skipped.
    if (target == kReadFramebuffer) {
        readFramebuffer = framebuffer;
        if (name == bindings.readFramebuffer) return;
    } else if (target == kDrawFramebuffer) {
        drawFramebuffer = framebuffer;
        if (name == bindings.drawFramebuffer) return;
    } else {
        readFramebuffer = framebuffer;
        drawFramebuffer = framebuffer;
        if (name == bindings.readFramebuffer && name == bindings.drawFramebuffer) return;
    }
    Record2("glBindFramebufferEXT", target, name);
    // The combined target passes both tests and so updates both names.
    if (target != kDrawFramebuffer) bindings.readFramebuffer = name;
    if (target != kReadFramebuffer) bindings.drawFramebuffer = name;
    // Each object learns where it is bound now; one bound both ways is bound as the pair, so
    // detaching it unbinds both points.
    if (readFramebuffer) readFramebuffer->boundTarget = kReadFramebuffer;
    if (drawFramebuffer) drawFramebuffer->boundTarget = kDrawFramebuffer;
    if (readFramebuffer && readFramebuffer == drawFramebuffer) readFramebuffer->boundTarget = kFramebuffer;
}

void GLDevice::BindVertexArray(GLVertexArray* array) {
    uint32_t const name = array ? array->name : 0;
    if (name == bindings.vertexArray) return;
    Record1("glBindVertexArrayAPPLE", name);
    bindings.vertexArray = name;
    // Null stands for the embedded array, which goes with GL name 0.
    GLVertexArray* const next = array ? array : &vertexInput;
    if (next == currentVertexArray) return;
    if (next != &vertexInput) AddRef(next);
    // The new array is current before the old one is released, so currentVertexArray does not
    // point at an object that Release may destroy.
    GLVertexArray* const old = currentVertexArray;
    currentVertexArray = next;
    if (old != &vertexInput) Release(old);
}

void GLDevice::SetUnpackClientStorage(bool flag) {
    if (flag == unpackClientStorage) return;
    Record2("glPixelStorei", kUnpackClientStorage, flag ? 1 : 0);
    unpackClientStorage = flag;
}

void GLDevice::SetActiveTexture(uint32_t unit) {
    if (unit == bindings.activeUnit) return;
    Record1("glActiveTexture", kTexture0 + unit);
    bindings.activeUnit = unit;
}

// Each comparison is against the old shadow, which is why it is replaced only at the end.
void GLDevice::ApplyBindings(GLBindingState const& state, bool force) {
    for (int unit = 0; unit < GLBindingState::kUnits; ++unit) {
        for (int kind = 0; kind < GLBindingState::kKinds; ++kind) {
            if (!force && state.textures[kind][unit] == bindings.textures[kind][unit]) continue;
            Record1("glActiveTexture", kTexture0 + static_cast<uint32_t>(unit));
            Record2("glBindTexture", kKindTargets[kind], state.textures[kind][unit]);
        }
    }
    // Recorded even when nothing differs, since the loop may have left GL on another unit without
    // noting it in the shadow.
    Record1("glActiveTexture", kTexture0 + state.activeUnit);
    if (separateReadDraw) {
        if (force || state.readFramebuffer != bindings.readFramebuffer)
            Record2("glBindFramebufferEXT", kReadFramebuffer, state.readFramebuffer);
        if (force || state.drawFramebuffer != bindings.drawFramebuffer)
            Record2("glBindFramebufferEXT", kDrawFramebuffer, state.drawFramebuffer);
    } else if (force || state.drawFramebuffer != bindings.drawFramebuffer) {
        // With a single binding point the draw name serves for both, and a difference in the read
        // name alone records nothing.
        Record2("glBindFramebufferEXT", kFramebuffer, state.drawFramebuffer);
    }
    if (force || state.renderbuffer != bindings.renderbuffer)
        Record2("glBindRenderbufferEXT", kRenderbuffer, state.renderbuffer);
    if (force || state.vertexArray != bindings.vertexArray)
        Record1("glBindVertexArrayAPPLE", state.vertexArray);
    if (force || state.vertexProgram != bindings.vertexProgram)
        Record2("glBindProgramARB", kVertexProgram, state.vertexProgram);
    if (force || state.fragmentProgram != bindings.fragmentProgram)
        Record2("glBindProgramARB", kFragmentProgram, state.fragmentProgram);
    if (force || state.glslProgram != bindings.glslProgram) RecordHandle("glUseProgram", state.glslProgram);
    bindings = state;
}

// Afterwards GL and the shadow disagree on purpose. An unforced ApplyBindings with the same names
// would see no difference, so only a forced one binds them again.
void GLDevice::ResetBindings(bool force) {
    for (int unit = 0; unit < GLBindingState::kUnits; ++unit) {
        for (int kind = 0; kind < GLBindingState::kKinds; ++kind) {
            if (!force && !bindings.textures[kind][unit]) continue;
            Record1("glActiveTexture", kTexture0 + static_cast<uint32_t>(unit));
            Record2("glBindTexture", kKindTargets[kind], 0);
        }
    }
    // One bind of the combined target clears both points, even if only one was in use.
    if (force || bindings.drawFramebuffer || bindings.readFramebuffer)
        Record2("glBindFramebufferEXT", kFramebuffer, 0);
    if (force || bindings.renderbuffer) Record2("glBindRenderbufferEXT", kRenderbuffer, 0);
    if (force || bindings.vertexArray) Record1("glBindVertexArrayAPPLE", 0);
    if (force || bindings.vertexProgram) Record2("glBindProgramARB", kVertexProgram, 0);
    if (force || bindings.fragmentProgram) Record2("glBindProgramARB", kFragmentProgram, 0);
    if (force || bindings.glslProgram) RecordHandle("glUseProgram", 0);
}

void GLDevice::MakeCurrent() {
    wrapper.MakeCurrent(false);
    Current() = this;
    GLWrapperDevice::Current() = this;
}

// The leading :: picks the free function; without it the name would find this member. The fence
// methods below depend on the same thing.
void GLDevice::EndDeviceQueries() {
    ::EndDeviceQueries(*this);
}

void GLDevice::FinishDeviceFences() {
    ::FinishDeviceFences(*this);
}

// Only the low eight bits of flags are passed on.
void* GLDevice::CreateFence(uint32_t flags) {
    // The fence joins the list of the current device, which is this one when it swaps.
    GLDevice* const previous = Current();
    Current() = this;
    GLFence* fence = ::CreateFence(static_cast<uint8_t>(flags));
    Current() = previous;
    return fence;
}

void GLDevice::WaitFence(void* fence) {
    ::WaitFence(static_cast<GLFence*>(fence));
}

void GLDevice::SetFence(void* fence) {
    ::SetFence(static_cast<GLFence*>(fence));
}

// Null text is sent as an empty string.
int32_t GLCallWithString(char const* command, uint32_t integer, char const* text) {
    uint32_t const length = text ? static_cast<uint32_t>(std::strlen(text)) : 0;
    // index, the integer in a handle's slot, the text's pointer slot, the text, the answer.
    uint8_t* block = GLLayerRecord(command, 21 + length);
    GLStore<void*>(block, reinterpret_cast<void*>(static_cast<uintptr_t>(integer)));
    if (length) std::memcpy(block + 16, text, length);
    block[16 + length] = 0;
    // The answer is valid only after this wait, because the worker writes it into the block when
    // it runs the command.
    GLLayerWorker().FlushAndWait();
    return GLLoad<int32_t>(block + 17 + length);
}
