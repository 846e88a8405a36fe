/*
 * Writes a text report file: a framed header, the caller's body, then optional text from a
 * registered function. OpenReportLog drives this and hands the file to one static writer that all
 * reports share. Header lines pass through the writer's Printf, which limits their length, while
 * body and extra text go to the same descriptor at full length. Neither path buffers between
 * calls, so the file keeps the order of the calls.
 */
#include "System/Log/LogWriter.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "System/SysInfo/SysInfo.h"
#include "System/Time/Time.h"

namespace Vexmoor::Debug {
namespace {

constexpr size_t kLineBuffer = 512;
constexpr size_t kFormatLimit = 509;  // leaves 508 characters and the terminator
constexpr size_t kExtraTextSize = 20480;

// Non-zero while a header is being written. A second caller, on another thread or from inside the
// first, then leaves without writing one.
std::atomic<int32_t> gHeaderBusy{0};
std::atomic<ExtraTextFunction> gExtraText{nullptr};

// write may accept only part of the data or be interrupted by a signal, so the loop goes on from
// where it stopped. After a false result part of the data may already be in the file.
bool WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        length -= size_t(written);
    }
    return true;
}

// The text with every "\n" not already preceded by "\r" written as "\r\n", preceded by "\r\n" and
// ended with "\r\n" when it does not end with "\n".
void WriteBody(int fd, const char* text) {
    if (!text) return;
    std::string out = "\r\n";
    const size_t length = strlen(text);
    for (size_t i = 0; i < length; ++i) {
        // "a\nb" comes out as "\r\na\r\nb\r\n", while an existing "\r\n" stays as it is.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    if (length == 0 || text[length - 1] != '\n') out += "\r\n";
    WriteAll(fd, out.data(), out.size());
}

std::string UserName() {
    char buffer[257] = {};
    // getlogin_r can fail when the process has no login terminal; the account of the effective
    // user id is used then.
    if (getlogin_r(buffer, sizeof buffer - 1) == 0 && buffer[0]) return buffer;
    if (const passwd* entry = getpwuid(geteuid())) {
        snprintf(buffer, sizeof buffer, "%s", entry->pw_name);
        return buffer;
    }
    return {};
}

}  // namespace

FileLogWriter::~FileLogWriter() {
    if (descriptor_ >= 0) close(descriptor_);
}

void FileLogWriter::SetDescriptor(int descriptor) {
    // The writer owns its descriptor and closes the old one here. The comparison keeps a
    // descriptor that is set twice from being closed while still in use.
    if (descriptor_ >= 0 && descriptor_ != descriptor) close(descriptor_);
    descriptor_ = descriptor;
}

void FileLogWriter::Printf(const char* format, ...) {
    if (descriptor_ < 0 || !format) return;
    char buffer[kLineBuffer];
    va_list arguments;
    va_start(arguments, format);
    const int n = vsnprintf(buffer, kFormatLimit, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the full text would have had. For 600 characters, 508 are kept
    // and the line end fills positions 508 and 509, inside the 512-byte buffer.
    size_t length = n < 0 ? 0 : std::min<size_t>(size_t(n), kFormatLimit - 1);
    buffer[length++] = '\r';
    buffer[length++] = '\n';
    WriteAll(descriptor_, buffer, length);
}

void WriteReportHeader(uint32_t flags, ILogWriter* writer, const char* title, const ReportContext* context) {
    if (!writer) return;
    if (gHeaderBusy.fetch_add(1) != 0) {
        gHeaderBusy.fetch_sub(1);
        return;
    }
    const bool hasTitle = title && *title;
    // Zero or kHeaderAll selects the standard lines, with the title only when there is text for
    // it.
    if (flags == 0 || (flags & kHeaderAll))
        flags = kHeaderApp | kHeaderTime | kHeaderComputer | kHeaderUser | (hasTitle ? kHeaderTitle : 0);
    writer->Printf("%s", std::string(78, '=').c_str());
    if (flags & kHeaderTitle) {
        writer->Printf("%s", title ? title : "");
        writer->Printf("%s", "");
    }
    if (flags & kHeaderApp) {
        std::string app = context ? context->applicationName : "";
        if (app.empty()) app = program_invocation_short_name;
        writer->Printf("%-10s%s", "App:", app.c_str());
    }
    if (flags & kHeaderTime) {
        char when[64];
        Vexmoor::Time::FormatLocalDateTime(when, sizeof when);
        writer->Printf("%-10s%s", "Time:", when);
    }
    if (flags & kHeaderUser) {
        std::string user = UserName();
        if (user.size() > 256) user.resize(256);
        writer->Printf("%-10s%s", "User:", user.empty() ? "<unknown>" : user.c_str());
    }
    if (flags & kHeaderComputer) {
        char computer[33];
        Vexmoor::System::GetComputerName(computer, sizeof computer);
        writer->Printf("%-10s%s", "Computer:", computer[0] ? computer : "<unknown>");
    }
    writer->Printf("%s", std::string(78, '-').c_str());
    // Every path past the busy test must reach this line; a return added above it without lowering
    // the count would suppress all later headers.
    gHeaderBusy.fetch_sub(1);
}

void SetReportExtraTextFunction(ExtraTextFunction function) {
    gExtraText = function;
}

FileLogWriter* OpenReportLog(const char* suffix, const char* body, ReportContext* context) {
    static FileLogWriter writer;  // destroyed at exit
    if (!context) return nullptr;
    std::string folder = context->reportFolder.substr(0, 1023);
    char name[1024];
    snprintf(name, sizeof name, "%s %s.%s", context->fileNamePrefix.c_str(), suffix ? suffix : " Log", "txt");
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    // Truncated: a shorter report must not keep the tail of an older one.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    // This closes the previous report's file. Pointers returned by earlier calls refer to the same
    // writer, so they write to the new report from here on.
    writer.SetDescriptor(fd);
    char title[128];
    snprintf(title, sizeof title, "%s: %s (build %d)", context->projectName.c_str(),
             context->versionText.c_str(), context->buildNumber);
    WriteReportHeader(kHeaderAll, &writer, title, context);
    WriteBody(fd, body);
    if (ExtraTextFunction extra = gExtraText.load()) {
        auto buffer = std::make_unique<char[]>(kExtraTextSize);
        buffer[0] = 0;
        // The text written is whatever pointer the function returns, and null adds nothing. The
        // buffer is freed right after, so the function must not keep it.
        WriteBody(fd, extra(buffer.get(), kExtraTextSize));
    }
    // Set only on success; when the file can't be opened, the context keeps its earlier path.
    context->reportLogPath = path.substr(0, 1023);
    return &writer;
}

// Goes straight to descriptor 2, bypassing stdio buffers, with line ends left unchanged.
void WriteStderr(const char* text) {
    if (text) WriteAll(2, text, strlen(text));
}

}  // namespace Vexmoor::Debug
