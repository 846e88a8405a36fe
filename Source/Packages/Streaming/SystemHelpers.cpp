#include "Packages/Streaming/SystemHelpers.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "System/Lock/ThreadLocalStorage.h"

namespace Vexmoor::Storage {
namespace {

std::atomic<std::int32_t> g_socketError{0};

int PollTimeout(std::int64_t timeoutUs) {
    if (timeoutUs < 0) return -1;
    const std::int64_t ms = (timeoutUs + 999) / 1000;
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

int PollRetrying(std::vector<pollfd>* fds, std::int64_t timeoutUs) {
    int result;
    do {
        result = ::poll(fds->data(), fds->size(), PollTimeout(timeoutUs));
    } while (result < 0 && errno == EINTR);
    return result;
}

constexpr short kReadable = POLLIN | POLLHUP | POLLERR;

}  // namespace

std::int32_t GetSocketError() {
    return g_socketError.load();
}
void SetSocketError(std::int32_t code) {
    g_socketError = code;
}

bool WaitSocketsReady(std::int64_t timeoutUs, const int* descriptors, int count) {
    std::vector<pollfd> fds;
    for (int i = 0; descriptors && i < count; ++i)
        if (descriptors[i] >= 0) fds.push_back({descriptors[i], POLLIN | POLLOUT, 0});
    if (fds.empty()) return false;
    return PollRetrying(&fds, timeoutUs) > 0;
}

bool WaitSockets(int* readList, int* writeList, std::int64_t timeoutUs) {
    std::vector<pollfd> fds;
    std::size_t reads = 0;
    for (int* p = readList; p && *p != -1; ++p, ++reads) fds.push_back({*p, POLLIN, 0});
    for (int* p = writeList; p && *p != -1; ++p) fds.push_back({*p, POLLOUT, 0});
    if (fds.empty()) return false;
    const int ready = PollRetrying(&fds, timeoutUs);
    int* out = readList;
    for (std::size_t i = 0; i < reads; ++i)
        if (ready > 0 && (fds[i].revents & kReadable)) *out++ = fds[i].fd;
    if (out) *out = -1;
    out = writeList;
    for (std::size_t i = reads; i < fds.size(); ++i)
        if (ready > 0 && (fds[i].revents & (POLLOUT | POLLERR | POLLHUP))) *out++ = fds[i].fd;
    if (out) *out = -1;
    return ready > 0;
}

bool PollSockets(const int* descriptors, std::int32_t* states, int* count, std::int64_t timeoutUs) {
    if (!descriptors || !states || !count || *count <= 0) return false;
    std::vector<pollfd> fds;
    for (int i = 0; i < *count; ++i) fds.push_back({descriptors[i], POLLIN | POLLOUT, 0});
    const int ready = PollRetrying(&fds, timeoutUs);
    for (int i = 0; i < *count; ++i) {
        const short events = ready > 0 ? fds[static_cast<std::size_t>(i)].revents : 0;
        states[i] = ((events & kReadable) ? 1 : 0) + ((events & POLLOUT) ? 2 : 0);
    }
    *count = ready > 0 ? ready : 0;
    return ready > 0;
}

void Rc4Step(Hash::RC4State* state, std::uint8_t* buffer, std::size_t length) {
    std::uint8_t i = state->i, j = state->j;
    for (std::size_t k = 0; k < length; ++k) {
        i = static_cast<std::uint8_t>(i + 1);
        j = static_cast<std::uint8_t>(j + state->s[i]);
        const std::uint8_t t = state->s[i];
        state->s[i] = state->s[j];
        state->s[j] = t;
        buffer[k] ^= state->s[static_cast<std::uint8_t>(state->s[i] + state->s[j])];
    }
    state->i = i;
    state->j = j;
}

int CompareTextNoCaseN(const char* a, const char* b, std::size_t n) {
    if (!a || !b) return a == b ? 0 : (!a ? -1 : 1);
    int caseDifference = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const auto ca = static_cast<unsigned char>(a[k]), cb = static_cast<unsigned char>(b[k]);
        const int la = std::tolower(ca), lb = std::tolower(cb);
        if (la != lb) return la < lb ? -1 : 1;
        if (caseDifference == 0 && ca != cb) caseDifference = ca < cb ? -1 : 1;
        if (ca == 0) break;
    }
    return caseDifference;
}

void UpperCaseInPlace(char* text) {
    for (; text && *text; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

bool TextEqualNoCase(const char* a, const char* b) {
    if (!a || !b) return false;
    for (;; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
        if (*a == 0) return true;
    }
}

void FormatHttpDate(Time::Timestamp time, char* buffer, std::size_t size) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (!buffer || size == 0) return;
    Time::Calendar c{};
    Time::ToCalendar(time, &c);
    std::snprintf(buffer, size, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[(c.weekday % 7 + 7) % 7], c.day,
                  kMonths[(c.month + 11) % 12], c.year, c.hour, c.minute, c.second);
}

namespace {
std::uint32_t BigEndian32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
}  // namespace

const std::uint8_t* FindFatSlice(const std::uint8_t* image, std::size_t length, std::int32_t cpuType,
                                 std::int32_t cpuSubtype) {
    constexpr std::uint32_t kFatMagic = 0xCAFEBABE;
    constexpr std::size_t kEntrySize = 20;  // cpu type, subtype, offset, size, alignment
    if (!image || length < 8 || BigEndian32(image) != kFatMagic) return nullptr;
    const std::uint32_t count = BigEndian32(image + 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 8 + std::size_t(i) * kEntrySize;
        if (at + kEntrySize > length) return nullptr;
        const std::uint8_t* entry = image + at;
        if (std::int32_t(BigEndian32(entry)) != cpuType || std::int32_t(BigEndian32(entry + 4)) != cpuSubtype)
            continue;
        const std::uint64_t offset = BigEndian32(entry + 8), size = BigEndian32(entry + 12);
        if (offset + size > length) return nullptr;
        return image + offset;
    }
    return nullptr;
}

int FormatLarge(char (&buffer)[kFormatLargeSize], const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return n < 0 ? 0 : std::min(n, int(sizeof buffer) - 1);
}

int FormatSmall(char (&buffer)[kFormatSmallSize], const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return n < 0 ? 0 : std::min(n, int(sizeof buffer) - 1);
}

void WaitEvent(EventRecord* record) {
    if (record && record->event) record->event->Wait();
}

void RunThreadExitHooks() {
    ThreadLocalStorage::Shutdown();
}

}  // namespace Vexmoor::Storage
