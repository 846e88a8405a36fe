// A game built with the Core as the stub is built (its allocation operators and static anchor),
// which crashes as its first argument says and installs nothing itself:
//   segv      a write through null in LevelFive, called by LevelFour ... LevelOne from main
//   bus       a read of a mapped page past the end of its (empty) file in BusHere
//   ill       an undefined instruction in IllegalHere
//   fpe       an integer division by zero in DivideHere
//   trap      a breakpoint instruction in TrapHere
//   sys       a system call the game has forbidden itself, in SystemCallHere
//   abort     abort() in AbortHere
//   throw     an uncaught std::runtime_error thrown in ThrowHere
//   wait      writes "<pid>" to the file named by the second argument and waits for signals
// With "send" as a further argument the game turns on the sending of its reports, as a game that
// wants its crashes to reach the publisher does: the crash path then starts the issue reporter.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "Core/Runtime/Error/IssueReport.h"

volatile int* g_nowhere = nullptr;
volatile int g_keep = 0;
volatile int g_zero = 0;

// Each level does something after its call, so that no call becomes a jump that leaves its
// caller's frame behind.
extern "C" {
__attribute__((noinline)) void LevelFive() {
    *g_nowhere = 1;
    g_keep = g_keep + 1;
}
__attribute__((noinline)) void LevelFour() {
    LevelFive();
    g_keep = g_keep + 1;
}
__attribute__((noinline)) void LevelThree() {
    LevelFour();
    g_keep = g_keep + 1;
}
__attribute__((noinline)) void LevelTwo() {
    LevelThree();
    g_keep = g_keep + 1;
}
__attribute__((noinline)) void LevelOne() {
    LevelTwo();
    g_keep = g_keep + 1;
}
__attribute__((noinline)) void BusHere() {
    const int file = int(syscall(SYS_memfd_create, "empty", 0));
    auto* page = static_cast<volatile int*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, file, 0));
    g_keep = g_keep + *page;
}
__attribute__((noinline)) void IllegalHere() {
    asm volatile("ud2");
    g_keep = g_keep + 1;
}
__attribute__((noinline)) void DivideHere() {
    g_keep = 7 / g_zero;
    g_keep = g_keep + 1;
}
__attribute__((noinline)) void TrapHere() {
    asm volatile("int3");
    g_keep = g_keep + 1;
}
__attribute__((noinline)) void SystemCallHere() {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_acct, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {sizeof filter / sizeof filter[0], filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return;
    syscall(SYS_acct, nullptr);
    g_keep = g_keep + 1;
}
__attribute__((noinline)) void AbortHere() {
    std::abort();
}
__attribute__((noinline)) void ThrowHere() {
    throw std::runtime_error("the save file is gone");
}
}

// Called through a pointer, so that main's calls are not moved out into a cold part of it.
void (*volatile g_crash)() = nullptr;

int main(int argc, char** argv) {
    const char* how = argc > 1 ? argv[1] : "";
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "send") == 0) IssueReportSetSending(true);
    if (std::strcmp(how, "segv") == 0) g_crash = &LevelOne;
    if (std::strcmp(how, "bus") == 0) g_crash = &BusHere;
    if (std::strcmp(how, "ill") == 0) g_crash = &IllegalHere;
    if (std::strcmp(how, "fpe") == 0) g_crash = &DivideHere;
    if (std::strcmp(how, "trap") == 0) g_crash = &TrapHere;
    if (std::strcmp(how, "sys") == 0) g_crash = &SystemCallHere;
    if (std::strcmp(how, "abort") == 0) g_crash = &AbortHere;
    if (std::strcmp(how, "throw") == 0) g_crash = &ThrowHere;
    if (g_crash) g_crash();
    if (std::strcmp(how, "wait") == 0 && argc > 2) {
        char temporary[4096];
        std::snprintf(temporary, sizeof temporary, "%s.tmp", argv[2]);
        if (FILE* file = std::fopen(temporary, "w")) {
            std::fprintf(file, "%d\n", int(getpid()));
            std::fclose(file);
            std::rename(temporary, argv[2]);
        }
        for (;;) pause();
    }
    return g_keep;
}
