// A clamp process for the tests: copies what arrives on its standard input to the file named by
// CLAMP_RECORD, after one 'R' that says it is ready; with CLAMP_IGNORE_TERM set it ignores SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

int main() {
    if (getenv("CLAMP_IGNORE_TERM")) signal(SIGTERM, SIG_IGN);
    const char* path = getenv("CLAMP_RECORD");
    if (!path) return 2;
    const int out = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    if (out < 0) return 3;
    if (write(out, "R", 1) != 1) return 4;
    char buffer[256];
    for (;;) {
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n <= 0) return 0;
        if (write(out, buffer, size_t(n)) != n) return 5;
    }
}
