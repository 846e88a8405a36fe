#include "Core/Basics/Start/CoreFatal.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

void CoreFatalNote(uint32_t code, const char* message, const char* detail) {
    char text[512];
    snprintf(text, sizeof text, "Fatal error 0x%08X: %s%s%s\n", code, message ? message : "",
             detail && *detail ? " " : "", detail ? detail : "");
    ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
    (void)ignored;
}

void CoreFatal(uint32_t code, const char* message, const char* detail) {
    CoreFatalNote(code, message, detail);
    _exit(1);
}
