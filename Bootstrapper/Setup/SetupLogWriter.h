// Where the Bootstrapper's pieces write their log lines: the setup log (UtilManager.h), or a
// test's recorder.
#pragma once

namespace Bootstrapper {

class SetupLogWriter {
public:
    virtual ~SetupLogWriter() = default;
    // One line; the writer adds the time and the line end.
    virtual void Write(const char* text) = 0;
    // printf-style formatting into 1024 bytes (longer texts are cut), then Write.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

}  // namespace Bootstrapper
