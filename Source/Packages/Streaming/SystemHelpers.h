// Small helpers of the storage code: socket waits, the RC4 keystream step,
// text comparison and HTTP dates. Socket waits use poll, so descriptors of
// any number work (a select set stops at 1024).
#pragma once

#include <cstddef>
#include <cstdint>

#include "System/Hash/Hash.h"
#include "System/Thread/Thread.h"
#include "System/Time/Time.h"

namespace Vexmoor::Storage {

// The socket layer's last error: 8000 socket creation failed, 8001 setting
// non-blocking mode failed, 8002 clearing it failed.
std::int32_t GetSocketError();
void SetSocketError(std::int32_t code);

// Time-outs are in microseconds; a negative one waits without limit.
// True when one of the descriptors (-1 entries are skipped) became readable or writable; false
// when none was given or nothing became ready.
bool WaitSocketsReady(std::int64_t timeoutUs, const int* descriptors, int count);
// Lists end with -1 (either may be null); on return each holds only its ready descriptors.
bool WaitSockets(int* readList, int* writeList, std::int64_t timeoutUs);
// states[i] becomes 1 readable + 2 writable; *count becomes the number ready.
bool PollSockets(const int* descriptors, std::int32_t* states, int* count, std::int64_t timeoutUs);

// One RC4 keystream pass XORed over the buffer in place.
void Rc4Step(Hash::RC4State* state, std::uint8_t* buffer, std::size_t length);

// -1/0/1 over at most n characters ignoring case; null sorts first; texts equal
// ignoring case are ordered by their first difference in case.
int CompareTextNoCaseN(const char* a, const char* b, std::size_t n);
void UpperCaseInPlace(char* text);
// Both non-null and equal ignoring case.
bool TextEqualNoCase(const char* a, const char* b);

// "%s, %02d %s %04d %02d:%02d:%02d GMT" with English day and month names.
void FormatHttpDate(Time::Timestamp time, char* buffer, std::size_t size);

// The slice of a universal (fat) Mach-O image for that cpu type and subtype: the architecture
// entries of the big-endian header are searched in order; null when none matches, or when the
// header or the slice does not lie inside the `length` bytes given.
const std::uint8_t* FindFatSlice(const std::uint8_t* image, std::size_t length, std::int32_t cpuType,
                                 std::int32_t cpuSubtype);

// Bounded formatting into the two fixed buffer sizes of the storage code; the length written.
inline constexpr std::size_t kFormatLargeSize = 1088;
inline constexpr std::size_t kFormatSmallSize = 64;
int FormatLarge(char (&buffer)[kFormatLargeSize], const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int FormatSmall(char (&buffer)[kFormatSmallSize], const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Waits without limit on the event a record holds (nothing for a null record).
struct EventRecord {
    Thread::Event* event = nullptr;
};
void WaitEvent(EventRecord* record);

// Thread-exit hook: hands this thread's value of every registered thread-local slot that has a
// destructor to that destructor, and clears the value so it is not destroyed twice.
void RunThreadExitHooks();

}  // namespace Vexmoor::Storage
