// A game for the stub's tests, started from a "TX2.app" bundle. It writes its arguments, one a line,
// to "$TEST_GAME_FOLDER/<pid>.args" (without that variable: the folder holding its bundle, so an
// installed copy keeps its marks and reads its "behaviour" file in its own build folder), opens the hand-over
// block ($TEST_GAME_BLOCK, else the game's own name, with the digest of $VEXMOOR_FOLDER_ROOT the stub adds
// under a root) in slot 1 (2 when 1 is held) and plays the game's side of it as $TEST_GAME_BEHAVIOUR (else
// the folder's "behaviour" file) says, in blank-separated words:
//   ack / refuse        answer a launching stub with result 1 / 0 and state 5
//   wait-exit           ask the stub that started it to wait for its exit
//   accept-lines        take every command line; accept-launch: those holding "-launch"
//   exit-now            end at once, acknowledging nothing
//   restart=<build>     request a restart with that build; restart-path=<path>: of that path
//   window              show a window "TX2 test game" on the display (marks "<pid>.window" once it
//                       is mapped); closing it quits the game
//   crash               once answered (and its window shown, with "window"), crash through a write
//                       to null in the game's own code, with the Core started and the sending of
//                       reports on: the Core's crash path writes the report into the user's data
//                       folder and starts the issue reporter "Vexmoor Error.app" beside the bundle
//   read=<name>         read the file of that name ('\'-separated) from the streamed archive
//                       "game/base.PKV" of the install folder (two levels above the build folder)
//                       through the streaming layer, as a streamed game reads its data: what the
//                       download has not brought yet is fetched on demand. Marks "<pid>.read"
//                       with the file's bytes, or "<pid>.read-failed" with the reason
// A posted command line is written to "<pid>.taken.<n>" and answered with state 7, except the text
// "hold-me", which is left untaken. Marks "<pid>.ready" once registered, "<pid>.acked" after an
// answer and "<pid>.exited" just before it ends, which it does when "<pid>.quit" or "quit-all"
// appears in the folder. The offsets are written out here, apart from the stub's, so that a stub
// reading the wrong field fails its tests.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Core/Runtime/Error/IssueReport.h"
#include "Core/Runtime/Start/CoreStart.h"
#include "GameStub/testdata/BlockNameUnderRoot.h"
#include "GameStub/testdata/StreamedRead.h"

namespace {

constexpr size_t kSize = 65536;
constexpr size_t kSlot1 = 4, kSlot2 = 8, kAcceptsLaunch = 16, kAcceptsLines = 20, kGamePid = 24,
                 kWaitForExit = 28, kState = 44, kResult = 48, kRequester = 52, kMode = 84, kBuild = 88,
                 kPath = 104, kCommandLine = 13700;

std::string g_folder;
uint8_t* g_block = nullptr;

int32_t* Word(size_t offset) {
    return reinterpret_cast<int32_t*>(g_block + offset);
}
int32_t Load(size_t offset) {
    return __atomic_load_n(Word(offset), __ATOMIC_ACQUIRE);
}
void Store(size_t offset, int32_t value) {
    __atomic_store_n(Word(offset), value, __ATOMIC_RELEASE);
}
bool Alive(pid_t pid) {
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}
bool Exists(const std::string& name) {
    return access((g_folder + "/" + name).c_str(), F_OK) == 0;
}
// Whole files only: written beside, then renamed.
void Publish(const std::string& name, const std::string& text) {
    const std::string path = g_folder + "/" + name;
    {
        std::ofstream out(path + ".tmp", std::ios::binary);
        out << text;
    }
    std::rename((path + ".tmp").c_str(), path.c_str());
}

bool Take(size_t slot) {
    for (;;) {
        int32_t current = Load(slot);
        if (current != 0 && Alive(current)) return false;
        if (__atomic_compare_exchange_n(Word(slot), &current, int32_t(getpid()), false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            return true;
    }
}

// The game's block name under $VEXMOOR_FOLDER_ROOT; the plain name without a root.
std::string OwnBlockName() {
    const char* root = std::getenv("VEXMOOR_FOLDER_ROOT");
    return GameStub::Testing::BlockNameUnderRoot(root ? root : "");
}

// The folder holding the game's bundle (".../TX2.app/Contents/MacOS/TX2" up three levels), or /tmp.
std::string OwnFolder() {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "/tmp";
    std::string path(self, size_t(length));
    for (int level = 0; level < 4; ++level) {
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || slash == 0) return "/tmp";
        path.erase(slash);
    }
    return path;
}

// A file of the install folder's streamed archive; the mark it leaves says what came of it.
void ReadStreamed(const std::string& mark, const std::string& name) {
    std::string failure;
    const std::string bytes = GameStub::Testing::ReadStreamed(OwnFolder() + "/../..", name, &failure);
    if (failure.empty())
        Publish(mark, bytes);
    else
        Publish(mark + "-failed", failure);
}

// The game's window: a plain X window a player (or xdotool) can find by its name and close.
volatile int* g_nowhere = nullptr;

// The crash of the "crash" switch, a frame of its own so that the report's stack names it.
__attribute__((noinline)) void CrashInTheGame() {
    *g_nowhere = 1;
    std::abort();
}

class GameWindow {
public:
    bool Open() {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return false;
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 100, 100, 480, 270, 0,
                                      BlackPixel(display_, screen), 0x2060A0);
        XStoreName(display_, window_, "TX2 test game");
        XClassHint hint{const_cast<char*>("TX2"), const_cast<char*>("TX2")};
        XSetClassHint(display_, window_, &hint);
        // The process the window belongs to, for whoever looks it up by window.
        const unsigned long pid = static_cast<unsigned long>(getpid());
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        close_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display_, window_, &close_, 1);
        XSelectInput(display_, window_, StructureNotifyMask | ExposureMask);
        XMapWindow(display_, window_);
        XFlush(display_);
        return true;
    }
    // Handles what arrived; false once the window was closed.
    bool Pump(bool* mapped) {
        while (display_ != nullptr && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MapNotify) *mapped = true;
            if (event.type == Expose && event.xexpose.count == 0) {
                static const char kText[] = "TX2 test game: close this window to quit";
                XDrawString(display_, window_, DefaultGC(display_, DefaultScreen(display_)), 24, 40, kText,
                            int(sizeof kText - 1));
            }
            if (event.type == ClientMessage && Atom(event.xclient.data.l[0]) == close_) return false;
            if (event.type == DestroyNotify) return false;
        }
        return true;
    }
    ~GameWindow() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
    Atom close_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const char* folder = std::getenv("TEST_GAME_FOLDER");
    g_folder = folder ? folder : OwnFolder();
    const std::string self = std::to_string(getpid());
    std::string arguments;
    for (int i = 1; i < argc; ++i) arguments += std::string(argv[i]) + "\n";
    Publish(self + ".args", arguments);

    std::string behaviour;
    if (const char* given = std::getenv("TEST_GAME_BEHAVIOUR")) {
        behaviour = given;
    } else {
        std::ifstream in(g_folder + "/behaviour");
        std::getline(in, behaviour, '\0');
    }
    bool ack = false, refuse = false, waitExit = false, acceptLines = false, acceptLaunch = false,
         exitNow = false, window = false, crash = false;
    int restartBuild = -2;
    std::string restartPath, streamedName;
    std::istringstream words(behaviour);
    for (std::string word; words >> word;) {
        ack = ack || word == "ack";
        refuse = refuse || word == "refuse";
        waitExit = waitExit || word == "wait-exit";
        acceptLines = acceptLines || word == "accept-lines";
        acceptLaunch = acceptLaunch || word == "accept-launch";
        exitNow = exitNow || word == "exit-now";
        window = window || word == "window";
        crash = crash || word == "crash";
        if (word.rfind("restart=", 0) == 0) restartBuild = std::atoi(word.c_str() + 8);
        if (word.rfind("restart-path=", 0) == 0) restartPath = word.substr(13);
        if (word.rfind("read=", 0) == 0) streamedName = word.substr(5);
    }

    const char* blockName = std::getenv("TEST_GAME_BLOCK");
    const std::string name = std::string("/") + (blockName ? blockName : OwnBlockName());
    const int descriptor = shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
    if (descriptor < 0) return 20;
    struct stat st {};
    if (fstat(descriptor, &st) != 0) return 21;
    if (size_t(st.st_size) < kSize && ftruncate(descriptor, kSize) != 0) return 22;
    void* mapped = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (mapped == MAP_FAILED) return 23;
    g_block = static_cast<uint8_t*>(mapped);
    const size_t slot = Take(kSlot1) ? kSlot1 : Take(kSlot2) ? kSlot2 : 0;
    if (slot == 0) return 24;
    Store(kGamePid, getpid());
    Store(kAcceptsLines, acceptLines ? 1 : 0);
    Store(kAcceptsLaunch, acceptLaunch ? 1 : 0);
    Store(kWaitForExit, waitExit ? 1 : 0);
    if (restartBuild != -2 || !restartPath.empty()) {
        Store(kMode, restartPath.empty() ? 0 : 5);
        Store(kBuild, restartBuild);
        std::memset(g_block + kPath, 0, 260);
        std::memcpy(g_block + kPath, restartPath.data(), std::min<size_t>(restartPath.size(), 259));
        Store(kRequester, getpid());
        Store(kState, 2);
    }
    Publish(self + ".ready", "");
    // The read may wait for the network: the game answers its stub meanwhile.
    if (!streamedName.empty()) std::thread(ReadStreamed, self + ".read", streamedName).detach();

    // Only a game told to crash starts the Core: its crash handler, the report and the reporter
    // belong to that road, and every other behaviour stays the plain program the stub's tests know.
    if (crash) {
        CoreStaticInit();
        IssueReportSetSending(true);
    }

    GameWindow shown;
    bool windowMapped = false, markedMapped = false;
    if (window && !shown.Open()) std::fprintf(stderr, "TX2: no display for the game's window\n");
    std::fprintf(stderr, "TX2: the game's marks go to %s\n", g_folder.c_str());

    int taken = 0;
    bool answered = false;
    while (!exitNow && !Exists(self + ".quit") && !Exists("quit-all")) {
        if (window && !shown.Pump(&windowMapped)) break;
        if (windowMapped && !markedMapped) {
            markedMapped = true;
            Publish(self + ".window", "");
        }
        if (crash && (answered || !(ack || refuse)) && (!window || markedMapped)) {
            std::fprintf(stderr, "TX2: crashing as told\n");
            CrashInTheGame();
        }
        const int32_t state = Load(kState);
        if (state == 4 && (ack || refuse) && !answered) {
            answered = true;
            Store(kResult, ack ? 1 : 0);
            Store(kState, 5);
            Publish(self + ".acked", "");
            if (ack) {
                // Once the stub has read the answer the block is free for later hand-overs.
                const pid_t stub = Load(kRequester);
                while (Load(kResult) != 0 && Alive(stub)) usleep(1000);
                int32_t acknowledged = 5;
                __atomic_compare_exchange_n(Word(kState), &acknowledged, 0, false, __ATOMIC_SEQ_CST,
                                            __ATOMIC_SEQ_CST);
            }
        } else if (state == 6) {
            const char* text = reinterpret_cast<const char*>(g_block + kCommandLine);
            const std::string line(text, strnlen(text, 512));
            if (line != "hold-me") {
                Publish(self + ".taken." + std::to_string(++taken), line);
                Store(kState, 7);
            }
        }
        usleep(2000);
    }
    int32_t mine = getpid();
    __atomic_compare_exchange_n(Word(slot), &mine, 0, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    Publish(self + ".exited", "");
    return 0;
}
