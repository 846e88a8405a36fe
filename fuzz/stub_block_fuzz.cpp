// Fuzzes the stub's side of the hand-over block as a game may leave it: every field arbitrary (the
// pids made to name no process, so that no wait lasts), the start of a game stubbed. The stub may
// answer anything, but it reads no field past its end and starts no path that does not end inside
// its 260 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GameStub/Launch/GameFolders.h"
#include "GameStub/Launch/IpcBlock.h"
#include "GameStub/Launch/StubHooks.h"

namespace {

constexpr int32_t kNoSuchPid = 0x7FFFFFF0;  // above any pid the kernel gives

bool StubbedStart(const std::string& application, const std::vector<std::string>& arguments, pid_t* pid) {
    (void)arguments;
    if (application.size() >= GameStub::kPathSize) __builtin_trap();
    *pid = kNoSuchPid;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t* memory = static_cast<uint8_t*>(std::aligned_alloc(4096, GameStub::kBlockSize));
    static const bool hooked = [] {
        GameStub::StubHooks hooks;
        hooks.startApplication = &StubbedStart;
        GameStub::SetStubHooks(hooks);
        return true;
    }();
    (void)hooked;
    if (size < 1) return 0;
    const bool handOver = data[0] & 1;
    std::memset(memory, 0, GameStub::kBlockSize);
    // The input fills the fields from offset 0; the command-line field and its surroundings from the
    // input's tail, so that both regions are reached.
    const size_t head = std::min(size - 1, size_t(7980));
    std::memcpy(memory, data + 1, head);
    if (size - 1 > head) {
        const size_t tail = std::min(size - 1 - head, GameStub::kBlockSize - 13600);
        std::memcpy(memory + 13600, data + 1 + head, tail);
    }
    GameStub::IpcBlock block;
    block.mapping = {memory, uint32_t(GameStub::kBlockSize), -1};
    block.slot = 0;
    for (const size_t pid :
         {size_t(0), size_t(4), size_t(8), GameStub::Block::kGamePid, GameStub::Block::kRequesterPid})
        if (GameStub::BlockLoad(block, pid) != 0) GameStub::BlockStore(block, pid, kNoSuchPid);
    int32_t secondary = 0;
    const char* versions = "/nonexistent-versions/";
    if (handOver)
        GameStub::HandOverOrLaunch(&secondary, block, versions, "a\nb");
    else
        GameStub::TakeOverRestartRequest(&secondary, block, versions, "a\nb");
    return 0;
}
