/*
 * Gives each GL argument type a set of static rules, GLKind<T>, that say how many bytes it takes
 * in a packed block and how to load, print and parse it. An argument is a slot of kSlot bytes, and
 * text or array data follows directly behind its own slot. QueuedSize and FixQueued serve a block
 * going through the queue, RecordedSize and FixRecorded one kept in a recording. The Fix functions
 * aim pointer slots at bytes inside the block, so they must run before Get or Print follows such a
 * pointer. Sizes are read from the block's contents, which must therefore be filled in first.
 */
#pragma once

// How each argument kind travels in a record, reaches its implementation, prints and parses.
// Blocks are packed without alignment, so every slot is read and written through memcpy.

#include <cstdint>
#include <cstring>
#include <ostream>
#include <type_traits>

// The values index the per-type metadata tables and also travel as plain numbers in records and
// text, so they must stay dense from 0 with the count last. With the count at 13, type 12 is the
// last one accepted.
enum eGLObjectNameType {
    eGLONSView = 0,
    eGLONSOpenGLPixelFormat = 1,
    eGLONSOpenGLContext = 2,
    eGLOClientStorageBuffer = 3,
    eGLOBuffer = 4,
    eGLOProgram = 5,
    eGLOTexture = 6,
    eGLORenderbuffer = 7,
    eGLOFramebuffer = 8,
    eGLOFence = 9,
    eGLOQuery = 10,
    eGLOVertexArray = 11,
    eGLOGLSLObject = 12,
    eGLObjectNameTypeCount = 13,
};

enum eGLObjectNameBehavior {
    eGLObjectNameBehaviorCreate = 0,
    eGLObjectNameBehaviorDelete = 1,
    eGLObjectNameBehaviorUse = 2,
};

// An empty tag that selects a GLKind specialisation; the record holds the underlying T, not an
// object of this type.
template <class T, eGLObjectNameType Type, eGLObjectNameBehavior Behavior>
struct GLObjectName {};
// N counts elements, not bytes. With copyOnQueue the elements themselves sit in the block, without
// it a pointer to the caller's array does.
template <class T, uint32_t N, bool copyOnQueue>
struct GLFixedArray {};
template <class T, bool copyOnQueue>
struct GLVariableArray {};
struct GLClientStorageBuffer {};

// A pointer behind a 4-byte int sits at offset 4, where a direct dereference would be misaligned.
// T must be trivially copyable for the memcpy to be valid.
template <class T>
inline T GLLoad(uint8_t const* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}
template <class T>
inline void GLStore(uint8_t* p, T v) {
    // T alone decides how many bytes are written, so callers name it explicitly when storing null
    // or a converted pointer.
    std::memcpy(p, &v, sizeof(T));
}

// Number rule and its helpers (GLParse.cpp).
bool GLParseInteger(char*& cursor, uint64_t& bits, bool& isFraction, double& real);
template <class T>
bool ParseValue(char*& cursor, T& value);
bool ParseUnsignedTerms(char*& cursor, unsigned int& value);
bool ParseString(char*& cursor, char const*& value);
template <class T, uint32_t N>
bool ParseFixedArray(char*& cursor, T (&values)[N]);

// The process-wide pool parsed strings are copied into.
constexpr uint32_t kGLTextPoolSize = 4096;
char* GLTextPool();
uint32_t& GLTextPoolFill();

void GLPrintText(std::ostream& out, char const* text);

// Scalars: one slot of their width. `long` stays 4 bytes and is widened at the call.
template <class T>
struct GLKind {
    // A type that is neither scalar nor pointer and has no specialisation of its own stops the
    // build here instead of being copied as raw bytes.
    static_assert(std::is_arithmetic_v<T> || std::is_pointer_v<T>, "no rule for this kind");
    using Stored = std::conditional_t<std::is_same_v<T, long>, int32_t,
                                      std::conditional_t<std::is_same_v<T, unsigned long>, uint32_t, T>>;
    using Passed = T;
    // The width in the block, not that of T: where long has 8 bytes it still takes 4 here, so
    // offsets must be summed from kSlot and not from sizeof(T).
    static constexpr uint32_t kSlot = sizeof(Stored);
    static uint32_t QueuedSize(uint8_t const*) { return kSlot; }
    static uint32_t RecordedSize(uint8_t const*) { return kSlot; }
    // The value is whole in its slot, so there is nothing to patch. A raw pointer stays exactly as
    // issued, even in a recorded block.
    static void FixQueued(uint8_t*) {}
    static void FixRecorded(uint8_t*) {}
    // Widening keeps the sign of the stored type: the bytes FF FF FF FF come back as -1 for long
    // and as 4294967295 for unsigned long.
    static Passed Get(uint8_t const* p) { return static_cast<Passed>(GLLoad<Stored>(p)); }
    static Stored ToStored(Passed v) { return static_cast<Stored>(v); }
    static void Print(std::ostream& out, uint8_t const* p) {
        Stored v = GLLoad<Stored>(p);
        // An unsigned char goes out as the raw character, so 65 prints A, while a signed or plain
        // char of 65 prints the number.
        if constexpr (std::is_same_v<T, unsigned char>)
            out.put(static_cast<char>(v));
        else if constexpr (std::is_same_v<T, bool>)
            out << (v ? '1' : '0');
        else if constexpr (std::is_same_v<T, unsigned char const*>)
            GLPrintText(out, reinterpret_cast<char const*>(v));
        else if constexpr (std::is_pointer_v<T>)
            out << "0x" << std::hex << reinterpret_cast<uintptr_t>(v) << std::dec;
        else if constexpr (std::is_same_v<T, signed char> || std::is_same_v<T, char>)
            out << static_cast<int>(v);
        else
            out << v;
    }
    // False for unsigned char const*, which Print treats as text; Parse then fails without moving
    // the cursor.
    static constexpr bool kParses = !std::is_same_v<T, unsigned char const*>;
    static bool Parse(char*& cursor) {
        if constexpr (!kParses) {
            return false;
        } else {
            // The parsed value is dropped. Parse tells the caller whether the text fits and where
            // the cursor ends up, nothing more.
            Stored v{};
            // The test is on Stored, so unsigned long, kept as uint32_t, takes this path too. It
            // accepts joined flags such as 1|2.
            if constexpr (std::is_same_v<Stored, unsigned int>)
                return ParseUnsignedTerms(cursor, v);
            else
                return ParseValue(cursor, v);
        }
    }
};

// Type and Behavior have no effect on the bytes, the printing or the parsing; the name is handled
// just as its T.
template <class T, eGLObjectNameType Type, eGLObjectNameBehavior Behavior>
struct GLKind<GLObjectName<T, Type, Behavior>> : GLKind<T> {};

// A GLSL object handle keeps a pointer-sized slot but is GL's 32-bit handle at the call, both
// ways: the upper half of a register GL fills as 32 bits is never read.
template <eGLObjectNameBehavior Behavior>
struct GLKind<GLObjectName<void*, eGLOGLSLObject, Behavior>> : GLKind<void*> {
    using Passed = unsigned int;
    // A slot holding 0x7FFF00000005 yields handle 5. Print and Parse are still those of void*, so
    // that handle prints with all its stored bits.
    static Passed Get(uint8_t const* p) {
        return static_cast<Passed>(reinterpret_cast<uintptr_t>(GLLoad<void*>(p)));
    }
    static Stored ToStored(Passed v) { return reinterpret_cast<void*>(static_cast<uintptr_t>(v)); }
};

// Text: a pointer slot, then the characters and their terminator inline.
template <>
struct GLKind<char const*> {
    using Passed = char const*;
    static constexpr uint32_t kSlot = 8;
    // Measures the characters in the block, not those the pointer names, so they must be in place
    // first. "GLL Fence" takes 8 + 9 + 1 = 18 bytes, and an empty text still takes 9.
    static uint32_t QueuedSize(uint8_t const* p) {
        return kSlot + static_cast<uint32_t>(std::strlen(reinterpret_cast<char const*>(p + kSlot))) + 1;
    }
    static uint32_t RecordedSize(uint8_t const* p) { return QueuedSize(p); }
    // The stored address is absolute, so a block copied elsewhere needs this again before Get or
    // Print.
    static void FixQueued(uint8_t* p) { GLStore<char const*>(p, reinterpret_cast<char const*>(p + kSlot)); }
    static void FixRecorded(uint8_t* p) { FixQueued(p); }
    static Passed Get(uint8_t const* p) { return GLLoad<char const*>(p); }
    static void Print(std::ostream& out, uint8_t const* p) { GLPrintText(out, GLLoad<char const*>(p)); }
    static constexpr bool kParses = true;
    static bool Parse(char*& cursor) {
        char const* v = nullptr;
        return ParseString(cursor, v);
    }
};

template <class T>
inline void GLPrintElements(std::ostream& out, uint8_t const* p, uint32_t n) {
    out << '{';
    for (uint32_t i = 0; i < n; ++i) {
        // Separators go before all but the first element, so 1 and 2 print as {1, 2} and a count
        // of 0 as {}.
        if (i) out << ", ";
        GLKind<T>::Print(out, p + i * sizeof(T));
    }
    out << '}';
}

template <class T, uint32_t N>
struct GLKind<GLFixedArray<T, N, true>> {
    using Passed = T const*;
    static constexpr uint32_t kSlot = sizeof(T) * N;
    static uint32_t QueuedSize(uint8_t const*) { return kSlot; }
    static uint32_t RecordedSize(uint8_t const*) { return kSlot; }
    static void FixQueued(uint8_t*) {}
    static void FixRecorded(uint8_t*) {}
    // Points into the block, so it lasts no longer than the block does and may be misaligned for
    // T. An implementation that reads or writes through it needs memcpy, as glcFrameTimestamp
    // does.
    static Passed Get(uint8_t const* p) { return reinterpret_cast<T const*>(p); }
    static void Print(std::ostream& out, uint8_t const* p) {
        GLPrintElements<std::remove_const_t<T>>(out, p, N);
    }
    static constexpr bool kParses = true;
    static bool Parse(char*& cursor) {
        std::remove_const_t<T> values[N];
        return ParseFixedArray(cursor, values);
    }
};

// Outputs: the issuing thread's pointer in the queue; a recorded block carries the space itself.
template <class T, uint32_t N>
struct GLKind<GLFixedArray<T, N, false>> {
    using Passed = T*;
    static constexpr uint32_t kSlot = 8;
    static uint32_t QueuedSize(uint8_t const*) { return kSlot; }
    // For four ints the queued slot is 8 bytes, while the recorded one is 8 + 16 = 24.
    static uint32_t RecordedSize(uint8_t const*) { return kSlot + sizeof(T) * N; }
    static void FixQueued(uint8_t*) {}
    // The issuing thread's pointer means nothing at replay, so the slot is aimed at the space
    // behind it for the implementation to write to.
    static void FixRecorded(uint8_t* p) { GLStore<T*>(p, reinterpret_cast<T*>(p + kSlot)); }
    static Passed Get(uint8_t const* p) { return GLLoad<T*>(p); }
    static void Print(std::ostream& out, uint8_t const* p) {
        // Follows the stored pointer, so all N elements must be readable when the block is
        // printed.
        GLPrintElements<T>(out, reinterpret_cast<uint8_t const*>(GLLoad<T*>(p)), N);
    }
    static constexpr bool kParses = false;
    static bool Parse(char*&) { return false; }
};

template <class T>
inline void GLPrintVariable(std::ostream& out, uint8_t const* data, uint32_t length) {
    if constexpr (std::is_same_v<std::remove_const_t<T>, char>) {
        out << '{';
        // At most 32 bytes are written and a longer text is marked as cut: 40 bytes give the first
        // 32 and then ", ...}", while exactly 32 print whole. The bytes need no terminator.
        if (data) out.write(reinterpret_cast<char const*>(data), length < 32 ? length : 32);
        out << (length > 32 ? ", ...}" : "}");
    } else {
        (void)data;
        (void)length;
        out << "{...}";
    }
}

// A pointer slot, a 32-bit byte length, and (queued only when copyOnQueue) the bytes.
template <class T, bool copyOnQueue>
struct GLKind<GLVariableArray<T, copyOnQueue>> {
    using Passed = T*;
    static constexpr uint32_t kSlot = 12;
    // Bytes, not elements: two 8-byte addresses have length 16. It sits at offset 8, behind the
    // pointer.
    static uint32_t Length(uint8_t const* p) { return GLLoad<uint32_t>(p + 8); }
    static uint32_t QueuedSize(uint8_t const* p) { return kSlot + (copyOnQueue ? Length(p) : 0); }
    static uint32_t RecordedSize(uint8_t const* p) { return kSlot + Length(p); }
    // With length 0, p + kSlot would already be the next argument or the end of the block, so null
    // is stored instead.
    static void Inline(uint8_t* p) { GLStore<T*>(p, Length(p) ? reinterpret_cast<T*>(p + kSlot) : nullptr); }
    // Without copyOnQueue the caller's pointer is left alone, and its memory must last until the
    // command has run.
    static void FixQueued(uint8_t* p) {
        if constexpr (copyOnQueue) Inline(p);
    }
    static void FixRecorded(uint8_t* p) { Inline(p); }
    static Passed Get(uint8_t const* p) { return GLLoad<T*>(p); }
    static void Print(std::ostream& out, uint8_t const* p) {
        GLPrintVariable<T>(out, reinterpret_cast<uint8_t const*>(GLLoad<T*>(p)), Length(p));
    }
    static constexpr bool kParses = false;
    static bool Parse(char*&) { return false; }
};

// Client storage passes the stored pointer from the queue. A recorded block's pointer names the
// recording process's memory, so a replay hands on the copy that follows the block instead.
template <>
struct GLKind<GLClientStorageBuffer> {
    using Passed = void*;
    static constexpr uint32_t kSlot = 12;
    static uint32_t QueuedSize(uint8_t const*) { return kSlot; }
    // The queued form is 12 bytes whatever the length; recorded, a 512-byte storage takes 12 + 512
    // = 524.
    static uint32_t RecordedSize(uint8_t const* p) { return kSlot + GLLoad<uint32_t>(p + 8); }
    static void FixQueued(uint8_t*) {}
    static void FixRecorded(uint8_t* p) { GLStore<void*>(p, GLLoad<uint32_t>(p + 8) ? p + kSlot : nullptr); }
    static Passed Get(uint8_t const* p) { return GLLoad<void*>(p); }
    static void Print(std::ostream& out, uint8_t const*) { out << "{...}"; }
    static constexpr bool kParses = false;
    static bool Parse(char*&) { return false; }
};
