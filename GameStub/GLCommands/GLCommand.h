// The room GLCommands/ holds command sets for buffers, shader objects, uniforms, state, vertex
// arrays and draws, textures and framebuffers, state queries, name generation and deletion, query
// objects, fences and drains, contexts, pixel formats and views, object metadata and stream
// markers. Below it, `Source/Platform/CGL/` has EGL pixel formats and contexts on Mesa standing in
// for the platform's (one display, X11 or surfaceless; a window surface or a pbuffer), with stand-
// ins for the entry points Mesa lacks (APPLE fences on sync objects among them), and the renderer
// probe's rules (version codes, GPU identification, sample limits, extension rules).
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <type_traits>
#include <utility>

#include "GameStub/GLCommands/GLKinds.h"
#include "GameStub/GLCommands/GLParse.h"
#include "GameStub/GLWorker/GLBaseCommand.h"
#include "GameStub/GLWorker/GLWorker.h"

// The mode reaches the base class only as a flag: the constructors below pass `M ==
// GLCommandModeSynchronous` on to GLBaseCommand, and nothing else in the template depends on it.
enum GLCommandMode {
    GLCommandModeAsynchronous = 0,
    GLCommandModeSynchronous = 1,
};

template <class R>
struct GLResultKind {
    // Bytes the result takes at the end of a block, after the last argument. An unsigned char
    // result takes 1, so glIsEnabled's block is 4 + 1 = 5 bytes.
    static constexpr uint32_t kSize = GLKind<R>::kSlot;
    using Passed = typename GLKind<R>::Passed;
    using Stored = typename GLKind<R>::Stored;
};
// A void result takes no room, so the size arithmetic below holds for it unchanged and the result
// offset equals the block size.
template <>
struct GLResultKind<void> {
    static constexpr uint32_t kSize = 0;
    using Passed = void;
    using Stored = void;
};

// One command type: its arguments' kinds `A...`, its result `R` and its mode. Calls go through
// the implementation cell at call time, so a context switch only re-points the cell.
template <class Tag, class R, GLCommandMode M, class... A>
class GLCommand : public GLBaseCommand {
public:
    using Fn = typename GLResultKind<R>::Passed (*)(void*, typename GLKind<A>::Passed...);
    static constexpr size_t kArgs = sizeof...(A);
    // True only with neither arguments nor a result; such a command has no block at all.
    // glGetError has no arguments but returns a value, so it is not empty and still owns a 4-byte
    // block.
    static constexpr bool kEmpty = kArgs == 0 && std::is_void_v<R>;

    explicit GLCommand(char const* name) : GLBaseCommand(name, M == GLCommandModeSynchronous, false) {}
    GLCommand(GLCommandRegistry& registry, char const* name)
        : GLBaseCommand(registry, name, M == GLCommandModeSynchronous, false) {}

    // Points at the cell, which in turn holds the function. It must be set before Execute or
    // Replay runs, because Call dereferences it without a check; sizing, printing and parsing
    // don't touch it.
    void* const* implementation = nullptr;
    void* const** ImplementationCell() override { return &implementation; }

    // Runs one recorded block on the calling thread and moves the cursor just past it. An empty
    // command leaves the cursor where it is.
    void Replay(uint8_t*& cursor) override {
        if constexpr (kEmpty) {
            // The null block is never dereferenced here: the argument pack is empty and the void
            // branch of Call stores no result.
            Call(nullptr, {}, std::index_sequence_for<A...>{}, 0);
        } else {
            uint8_t* block = cursor;
            auto const off = Offsets<true>(block);
            FixRecorded(block, off, std::index_sequence_for<A...>{});
            // Measured after the fixups here, but before them in Execute and Print. A kind's fixup
            // must therefore leave its own size unchanged, or replaying and printing would
            // disagree about where the next record starts.
            uint32_t const size = SizeOf<true>(block);
            cursor += size;
            Call(block, off, std::index_sequence_for<A...>{}, size - GLResultKind<R>::kSize);
        }
    }

    uint32_t PrintQueued(uint8_t* block) override { return Print<false>(block); }
    uint32_t PrintRecorded(uint8_t* block) override { return Print<true>(block); }
    uint32_t QueuedSize(uint8_t const* block) override { return SizeOf<false>(block); }
    uint32_t RecordedSize(uint8_t const* block) override { return SizeOf<true>(block); }

    void Execute() override {
        // An empty command must return without asking the worker for a block, since the bytes that
        // follow its index already belong to the next record.
        if constexpr (kEmpty) {
            Call(nullptr, {}, std::index_sequence_for<A...>{}, 0);
        } else {
            GLWorker* worker = GLWorker::Current();
            uint8_t* block = worker->NextRecord();
            uint32_t const size = SizeOf<false>(block);
            // The worker is moved past the block before the function runs, yet the block is still
            // read and written afterwards, so its memory has to stay valid until Call returns.
            worker->Advance(size);
            auto const off = Offsets<false>(block);
            FixQueued(block, off, std::index_sequence_for<A...>{});
            Call(block, off, std::index_sequence_for<A...>{}, size - GLResultKind<R>::kSize);
        }
    }

    bool ParseText(char*& cursor) override {
        // The fold runs left to right and stops at the first argument that fails, which can leave
        // the cursor partway through the text. Only the cursor is passed on, so parsed values are
        // not kept here, and brackets and commas are left to the kinds.
        if (!(GLKind<A>::Parse(cursor) && ...)) return false;
        if constexpr (!std::is_void_v<R>) return GLKind<R>::Parse(cursor);
        return true;
    }

private:
    using Offs = std::array<uint32_t, kArgs>;

    template <bool Recorded>
    static uint32_t SizeOf([[maybe_unused]] uint8_t const* block) {
        // Each kind is asked at its own offset, because its size can depend on what the block
        // holds there, such as an array length. The comma fold fixes the order, so an argument is
        // measured only once those before it have been added up.
        uint32_t off = 0;
        ((off += Recorded ? GLKind<A>::RecordedSize(block + off) : GLKind<A>::QueuedSize(block + off)), ...);
        return off + GLResultKind<R>::kSize;
    }

    template <bool Recorded>
    static Offs Offsets([[maybe_unused]] uint8_t const* block) {
        // Stores the running offset before adding the argument's size. For glGetIntegerv, with a
        // 4-byte name and then an array, this gives {0, 4}. Arguments are packed without padding,
        // so an offset need not be aligned for its type.
        Offs offs{};
        uint32_t off = 0;
        size_t i = 0;
        ((offs[i++] = off,
          off += Recorded ? GLKind<A>::RecordedSize(block + off) : GLKind<A>::QueuedSize(block + off)),
         ...);
        return offs;
    }

    // Lets the kinds rewrite their slots in place before Get reads them; a variable array of
    // length 0, for example, then reaches the function as null.
    template <size_t... I>
    static void FixQueued([[maybe_unused]] uint8_t* block, [[maybe_unused]] Offs const& off,
                          std::index_sequence<I...>) {
        (GLKind<A>::FixQueued(block + off[I]), ...);
    }
    template <size_t... I>
    static void FixRecorded([[maybe_unused]] uint8_t* block, [[maybe_unused]] Offs const& off,
                            std::index_sequence<I...>) {
        (GLKind<A>::FixRecorded(block + off[I]), ...);
    }

    // Gathers the arguments from their offsets and calls the function with the current renderer
    // handle in front. A result goes to `resultOffset`, which callers compute as block size minus
    // result size.
    template <size_t... I>
    void Call(uint8_t* block, Offs const& off, std::index_sequence<I...>, uint32_t resultOffset) {
        (void)block;
        (void)off;
        (void)resultOffset;
        // The cast is unchecked, so the cell must hold a function whose signature matches Fn
        // exactly, including the leading handle.
        Fn fn = reinterpret_cast<Fn>(*implementation);
        if constexpr (std::is_void_v<R>) {
            fn(GLCurrentRenderer(), GLKind<A>::Get(block + off[I])...);
        } else {
            using Stored = typename GLResultKind<R>::Stored;
            GLStore<Stored>(block + resultOffset,
                            GLKind<R>::ToStored(fn(GLCurrentRenderer(), GLKind<A>::Get(block + off[I])...)));
        }
    }

    // Returns the block size even when no stream is set, so a caller can step over the record
    // either way. The fixups also run without a stream, so printing can modify the block, and a
    // block that has already been executed is fixed a second time.
    template <bool Recorded>
    uint32_t Print(uint8_t* block) {
        uint32_t const size = SizeOf<Recorded>(block);
        GLSetTracePrinting(true);
        if constexpr (!kEmpty) {
            auto const off = Offsets<Recorded>(block);
            if constexpr (Recorded)
                FixRecorded(block, off, std::index_sequence_for<A...>{});
            else
                FixQueued(block, off, std::index_sequence_for<A...>{});
            if (std::ostream* out = GLTraceStream())
                Line(*out, block, off, std::index_sequence_for<A...>{}, size);
        } else if (std::ostream* out = GLTraceStream()) {
            Line(*out, block, {}, std::index_sequence_for<A...>{}, size);
        }
        GLSetTracePrinting(false);
        return size;
    }

    // Writes `name(a, b)`, then `=>result` for a non-void command. The result is found from the
    // end of the block: with glIsEnabled's size of 5 it lies at 5 - 1 = 4.
    template <size_t... I>
    void Line(std::ostream& out, [[maybe_unused]] uint8_t const* block, Offs const& off,
              std::index_sequence<I...>, uint32_t size) {
        (void)off;
        out << name << '(';
        ((out << (I ? ", " : ""), GLKind<A>::Print(out, block + off[I])), ...);
        out << ')';
        if constexpr (!std::is_void_v<R>) {
            out << "=>";
            GLKind<R>::Print(out, block + size - GLResultKind<R>::kSize);
        }
        // Flushed line by line, so the text has left the stream's buffer before the traced program
        // goes on.
        out << '\n' << std::flush;
        if (blankLineAfter) out << '\n' << std::flush;
    }
};

// The family's spelling: the tag, the arguments, the result, the mode.
template <class T, class R, GLCommandMode M>
using GLCommand0 = GLCommand<T, R, M>;
// These aliases put the result after the arguments, while GLCommand takes it second. Mixing up the
// two orders can still compile, but gives a different block layout and function signature.
template <class T, class A1, class R, GLCommandMode M>
using GLCommand1 = GLCommand<T, R, M, A1>;
template <class T, class A1, class A2, class R, GLCommandMode M>
using GLCommand2 = GLCommand<T, R, M, A1, A2>;
template <class T, class A1, class A2, class A3, class R, GLCommandMode M>
using GLCommand3 = GLCommand<T, R, M, A1, A2, A3>;
template <class T, class A1, class A2, class A3, class A4, class R, GLCommandMode M>
using GLCommand4 = GLCommand<T, R, M, A1, A2, A3, A4>;
template <class T, class A1, class A2, class A3, class A4, class A5, class R, GLCommandMode M>
using GLCommand5 = GLCommand<T, R, M, A1, A2, A3, A4, A5>;
template <class T, class A1, class A2, class A3, class A4, class A5, class A6, class R, GLCommandMode M>
using GLCommand6 = GLCommand<T, R, M, A1, A2, A3, A4, A5, A6>;
template <class T, class A1, class A2, class A3, class A4, class A5, class A6, class A7, class R,
          GLCommandMode M>
using GLCommand7 = GLCommand<T, R, M, A1, A2, A3, A4, A5, A6, A7>;
template <class T, class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8, class R,
          GLCommandMode M>
using GLCommand8 = GLCommand<T, R, M, A1, A2, A3, A4, A5, A6, A7, A8>;
template <class T, class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8, class A9,
          class R, GLCommandMode M>
using GLCommand9 = GLCommand<T, R, M, A1, A2, A3, A4, A5, A6, A7, A8, A9>;
template <class T, class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8, class A9,
          class A10, class R, GLCommandMode M>
using GLCommand10 = GLCommand<T, R, M, A1, A2, A3, A4, A5, A6, A7, A8, A9, A10>;
template <class T, class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8, class A9,
          class A10, class A11, class R, GLCommandMode M>
using GLCommand11 = GLCommand<T, R, M, A1, A2, A3, A4, A5, A6, A7, A8, A9, A10, A11>;
