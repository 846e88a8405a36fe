/*
 * Failures run from ReportError, which formats the message and stores the code, through
 * AddErrorInfo to BuildErrorInfo, which makes the chain entry, and SetErrorChain, which stores the
 * head. Apart from the recording switch and the live-entry count, the state is per thread and
 * reached through GetThreadErrorRecord, so chains need no lock. The head stays at one address
 * while a chain grows, which lets SetErrorChain tell an extended chain from a new one.
 */
#include "System/File/FileError.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "System/Lock/ThreadLocalStorage.h"
#include "System/Memory/Memory.h"

namespace Vexmoor::File {

namespace {

constexpr std::int32_t kMaxDepthKept = 15;  // a chain keeps at most 16 entries
constexpr std::size_t kMaxCombinedText = 4096;

std::atomic<bool> g_errorInfoEnabled{true};
// Relaxed order is enough for this count because no other data is published through it.
std::atomic<std::int64_t> g_liveNodes{0};

char* CopyText(const char* text) {
    const std::size_t length = std::strlen(text);
    char* copy = static_cast<char*>(Memory::Allocate(length + 1));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

void FreeNode(ErrorInfo* node) {
    Memory::FreeIfSet(node->text);
    Memory::FreeIfSet(node->message);
    Memory::Free(node);
    g_liveNodes.fetch_sub(1, std::memory_order_relaxed);
}

void FreeChain(ErrorInfo* node) {
    while (node) {
        // The link is read first because FreeNode releases the entry that holds it.
        ErrorInfo* next = node->next;
        FreeNode(node);
        node = next;
    }
}

// The thread's record lives in a thread-local slot that frees it (and its
// chain) when the thread ends.
ThreadLocalStorage::Slot g_recordSlot;

void* CreateRecordForSlot(void*) {
    return CreateThreadErrorRecord();
}
void DestroyRecordForSlot(void* value) {
    DestroyThreadErrorRecord(static_cast<ThreadErrorRecord*>(value));
}

// Records of threads that could not get one from the slot share this one
// rather than crash; it only happens when the system has no keys left.
thread_local ThreadErrorRecord t_fallback{};

}  // namespace

ThreadErrorRecord* CreateThreadErrorRecord() {
    // Zero filling gives the new record zero codes and a null chain, so no further setup is
    // needed.
    return static_cast<ThreadErrorRecord*>(Memory::Allocate(sizeof(ThreadErrorRecord), Memory::kZeroFill));
}

void DestroyThreadErrorRecord(ThreadErrorRecord* record) {
    if (!record) return;
    FreeChain(record->chain);
    Memory::Free(record);
}

ThreadErrorRecord* GetThreadErrorRecord() {
    void* record =
        ThreadLocalStorage::GetValue(&g_recordSlot, &CreateRecordForSlot, nullptr, &DestroyRecordForSlot);
    return record ? static_cast<ThreadErrorRecord*>(record) : &t_fallback;
}

std::int32_t GetLastError() {
    return GetThreadErrorRecord()->lastError;
}
void SetLastError(std::int32_t code) {
    GetThreadErrorRecord()->lastError = code;
}
std::int32_t GetLastSystemError() {
    return GetThreadErrorRecord()->lastSystemError;
}
void SetLastSystemError(std::int32_t number) {
    GetThreadErrorRecord()->lastSystemError = number;
}

ErrorInfo* GetErrorChain() {
    return GetThreadErrorRecord()->chain;
}

bool ErrorChainHasCode(const ErrorInfo* first, std::int32_t code) {
    for (const ErrorInfo* node = first; node; node = node->next)
        if (node->code == code) return true;
    return false;
}

void SetErrorChain(ErrorInfo* node) {
    ThreadErrorRecord* record = GetThreadErrorRecord();
    // An extended chain comes back with the same head address, so freeing on equality would
    // destroy the entry just added. An older entry of the current chain must not be passed: it
    // would be freed here and then stored.
    if (record->chain != node) FreeChain(record->chain);
    record->chain = node;
}

// A pointer already held to the head shows the new entry after this call, while the old contents
// move to a fresh node.
ErrorInfo* BuildErrorInfo(ErrorInfo* previous, std::int32_t code, const char* message, std::int32_t level) {
    if (!g_errorInfoEnabled.load(std::memory_order_relaxed)) return nullptr;
    if (!message) message = "";
    const std::int32_t depth = previous ? previous->depth + 1 : 0;
    const char* previousText = previous && previous->text ? previous->text : "";

    // The 100 spare bytes cover the fixed characters, both numbers and the line break: a first
    // entry "abc" gets 3 + 1 + 0 + 100 = 104 bytes.
    std::size_t size = std::strlen(message) + 1 + std::strlen(previousText) + 100;
    if (size > kMaxCombinedText) size = kMaxCombinedText;
    char* text = static_cast<char*>(Memory::Allocate(size));
    auto* node = static_cast<ErrorInfo*>(Memory::Allocate(sizeof(ErrorInfo)));
    char* messageCopy = CopyText(message);
    if (!text || !node || !messageCopy) {
        // On a failed allocation the previous chain is still untouched, and the pieces bypass
        // FreeNode because the entry has not been counted yet.
        Memory::FreeIfSet(text);
        Memory::FreeIfSet(node);
        Memory::FreeIfSet(messageCopy);
        return nullptr;
    }
    // snprintf cuts the tail, which is the oldest text.
    std::snprintf(text, size, "[%d] err=%d text=%s\n%s", depth, code, message, previousText);
    *node = ErrorInfo{previous, depth, text, messageCopy, code, level};
    g_liveNodes.fetch_add(1, std::memory_order_relaxed);
    if (!previous) return node;

    // Keep the head's address: the head takes the new entry and the new node
    // takes what the head held.
    ErrorInfo swapped = *previous;
    *previous = *node;
    *node = swapped;
    // The copied entry named the head itself as its next, so without this line the chain would
    // loop.
    previous->next = node;

    // Depth keeps rising once the chain is full: the 17th entry has depth 16, so the oldest is
    // freed, and each later entry pushes out one more. Freed entries may still be readable in
    // newer combined texts.
    if (previous->depth > kMaxDepthKept) {
        ErrorInfo* beforeLast = previous;
        while (beforeLast->next && beforeLast->next->next) beforeLast = beforeLast->next;
        if (beforeLast->next) {
            FreeNode(beforeLast->next);
            beforeLast->next = nullptr;
        }
    }
    return previous;
}

void AddErrorInfo(std::int32_t code, const char* message, std::int32_t level) {
    ThreadErrorRecord* record = GetThreadErrorRecord();
    // Null means recording is off or memory ran out; the existing chain then stays as it was.
    if (ErrorInfo* head = BuildErrorInfo(record->chain, code, message ? message : "", level))
        SetErrorChain(head);
}

// Returns the new state, not the one it replaced. The switch applies to all threads.
bool EnableErrorInfo(bool on) {
    g_errorInfoEnabled.store(on, std::memory_order_relaxed);
    return on;
}

bool ErrorInfoEnabled() {
    return g_errorInfoEnabled.load(std::memory_order_relaxed);
}

void ReportError(std::int32_t code, std::int32_t level, const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // The code is stored apart from the entry, so it stands even when no entry can be added.
    SetLastError(code);
    AddErrorInfo(code, message, level);
}

std::int64_t LiveErrorInfoCount() {
    return g_liveNodes.load(std::memory_order_relaxed);
}

}  // namespace Vexmoor::File
