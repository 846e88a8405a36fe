/*
 * Formats into a stack buffer, where vsnprintf keeps at most 1023 characters and the closing zero,
 * then calls the subclass's Write.
 */
#include "Bootstrapper/Setup/SetupLogWriter.h"

#include <cstdarg>
#include <cstdio>

namespace Bootstrapper {

void SetupLogWriter::Printf(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    Write(text);
}

}  // namespace Bootstrapper
