#include "Packages/Streaming/SharedBitfield.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "Packages/Streaming/PartialFile.h"
#include "Packages/Streaming/PathId.h"
#include "System/File/FileTestSupport.h"

namespace Vexmoor::Storage {
namespace {

constexpr std::int32_t kChunk = 16;
constexpr std::uint64_t kSize = 64;  // four chunks

// A forked process that runs `body` (which talks to the test through the
// two pipe ends it is given) and then ends.
struct Child {
    pid_t pid = -1;
    int fromChild = -1;
    int toChild = -1;

    static Child Start(const std::function<void(int out, int in)>& body) {
        Child child;
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) return child;
        child.pid = ::fork();
        if (child.pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            body(up[1], down[0]);
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        child.fromChild = up[0];
        child.toChild = down[1];
        return child;
    }
    // The child's next report byte (0 when it ended without one).
    char Read() const {
        char byte = 0;
        return ::read(fromChild, &byte, 1) == 1 ? byte : 0;
    }
    void Tell(char byte) const { (void)!::write(toChild, &byte, 1); }
    int Wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(fromChild);
        ::close(toChild);
        pid = -1;
        return status;
    }
    void Kill() {
        ::kill(pid, SIGKILL);
        Wait();
    }
};

void Say(int fd, char byte) {
    (void)!::write(fd, &byte, 1);
}
char Hear(int fd) {
    char byte = 0;
    return ::read(fd, &byte, 1) == 1 ? byte : 0;
}

std::string ShmPath(const std::string& path, std::int32_t bytes) {
    return "/dev/shm" + SharedMemory::RegionName(Streaming::CanonicalPath(path.c_str()), bytes);
}

class SharedBitfieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedChunkSize_ = GetDefaultChunkSize();
        SetDefaultChunkSize(kChunk);
        EnableSharedBitfields(0);
        path_ = dir_ / "shared.bin";
    }
    // The chunk size and the factory are process-wide: put back what the case found.
    void TearDown() override {
        SetDefaultChunkSize(savedChunkSize_);
        InstallBitfieldFactory(GetDefaultBitfieldFactory());
        shm_unlink(SharedMemory::RegionName(Streaming::CanonicalPath(path_.c_str()), 1).c_str());
    }
    std::unique_ptr<PartialFile> Open() {
        return std::unique_ptr<PartialFile>(OpenPartialFile(path_.c_str(), kSize, 7, nullptr));
    }
    File::Testing::TempDir dir_;
    std::string path_;
    std::int32_t savedChunkSize_ = 0;
};

TEST(SharedBitfieldFactory, EnableInstallsTheSharedFactoryAndDisableLeavesNone) {
    InstallBitfieldFactory(nullptr);
    EnableSharedBitfields(1);
    EXPECT_EQ(nullptr, GetBitfieldFactory());
    EnableSharedBitfields(0);
    EXPECT_NE(nullptr, dynamic_cast<SharedLocalityFactory*>(GetBitfieldFactory()));
    DisableSharedBitfields();
    EXPECT_EQ(nullptr, GetBitfieldFactory());
    InstallBitfieldFactory(GetDefaultBitfieldFactory());
}

TEST(SharedBitfieldFactory, RegionNamesBelongToTheUserThePathAndTheByteCount) {
    const std::string name = SharedMemory::RegionName("/data/Game.pkv", 10);
    EXPECT_NE(std::string::npos, name.find("-" + std::to_string(geteuid()) + "-")) << name;
    EXPECT_EQ(name, SharedMemory::RegionName("/data/Game.pkv", 10));
    for (const auto& other :
         {SharedMemory::RegionName("/data/Game.pkv", 11), SharedMemory::RegionName("/data/game.pkv", 10),
          SharedMemory::RegionName("/data/Other.pkv", 10)})
        EXPECT_NE(name, other);
    const long page = sysconf(_SC_PAGESIZE);
    EXPECT_EQ(std::size_t(page), SharedMemory::HeaderAreaBytes());
}

// Two processes with the same partial file open see one chunk map: the first
// to attach brings its bitmap, the second takes the region's, and each sees
// the chunks the other writes.
TEST_F(SharedBitfieldTest, TwoProcessesShareOneChunkMap) {
    auto file = Open();
    ASSERT_NE(nullptr, file);
    const std::string chunk(kChunk, 'a');
    ASSERT_TRUE(file->WriteChunks(chunk.data(), 0, kChunk));  // only in memory: not flushed

    struct stat info {};
    ASSERT_EQ(0, ::stat(ShmPath(path_, 1).c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);
    EXPECT_EQ(geteuid(), info.st_uid);

    Child child = Child::Start([this, &chunk](int out, int in) {
        EnableSharedBitfields(0);
        std::unique_ptr<PartialFile> mine(OpenPartialFile(path_.c_str(), kSize, 7, nullptr));
        if (!mine) return Say(out, 'x');
        Say(out, mine->IsRangeLocal(0, kChunk) ? 'y' : 'n');
        mine->WriteChunks(chunk.data(), 2 * kChunk, kChunk);
        Say(out, 'w');
        Hear(in);
    });
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ('y', child.Read()) << "the second process keeps the region's bitmap";
    ASSERT_EQ('w', child.Read());
    EXPECT_TRUE(file->IsRangeLocal(2 * kChunk, kChunk));
    EXPECT_FALSE(file->IsRangeLocal(kChunk, kChunk));
    child.Tell('q');
    EXPECT_EQ(0, child.Wait());

    EXPECT_TRUE(file->IsRangeLocal(2 * kChunk, kChunk));  // the other process's detach keeps the map
    EXPECT_EQ(0, ::stat(ShmPath(path_, 1).c_str(), &info));
    file.reset();
    EXPECT_NE(0, ::stat(ShmPath(path_, 1).c_str(), &info)) << "the last detach removes the region";
}

// A process killed while it held the region (and its lock) leaves bits that
// nobody wrote to disk; the next process takes the region over with its own
// bitmap instead of waiting for the lock or trusting those bits.
TEST_F(SharedBitfieldTest, ARegionLeftByAKilledProcessIsTakenOver) {
    {
        auto made = Open();  // the file exists on disk with no chunk present
        ASSERT_NE(nullptr, made);
        ASSERT_TRUE(made->FlushMeta());
    }
    Child child = Child::Start([this](int out, int) {
        EnableSharedBitfields(0);
        PartialFile* mine = OpenPartialFile(path_.c_str(), kSize, 7, nullptr);
        if (!mine) return Say(out, 'x');
        const std::string chunk(kChunk, 'b');
        mine->WriteChunks(chunk.data(), kChunk, kChunk);
        SharedMemory::Region second;
        if (SharedMemory::OpenSharedRegion(Streaming::CanonicalPath(path_.c_str()), 1, &second) !=
            SharedMemory::kShared)
            return Say(out, 'r');
        SharedMemory::Lock(second.header, getpid());
        Say(out, 'l');
        for (;;) ::pause();
    });
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ('l', child.Read());
    child.Kill();

    auto file = Open();
    ASSERT_NE(nullptr, file);
    EXPECT_FALSE(file->IsRangeLocal(kChunk, kChunk)) << "the dead process's bits were not kept";
    SharedMemory::Region look;
    ASSERT_EQ(SharedMemory::kShared,
              SharedMemory::OpenSharedRegion(Streaming::CanonicalPath(path_.c_str()), 1, &look));
    EXPECT_EQ(2, look.header->useCount.load());  // this process's two attachments, nothing of the dead one
    EXPECT_EQ(0, look.header->lock.load());
    int listed = 0;
    for (auto& user : look.header->users) listed += user.load() != 0;
    EXPECT_EQ(1, listed);
    const std::string chunk(kChunk, 'c');
    ASSERT_TRUE(file->WriteChunks(chunk.data(), 3 * kChunk, kChunk));
    EXPECT_EQ(1 << 3, look.bitmap[0]);
    SharedMemory::DetachSharedRegion(&look);
}

// The region is refused, and the bitmap stays private, when its object is not
// this user's private one or when every process slot holds a live process.
TEST_F(SharedBitfieldTest, UnusableRegionsLeaveTheBitmapPrivate) {
    const std::string canonical = Streaming::CanonicalPath(path_.c_str());
    const std::string name = SharedMemory::RegionName(canonical, 1);
    struct Case {
        const char* what;
        std::function<void(int fd)> prepare;
    } cases[] = {
        {"readable by others", [](int fd) { ::fchmod(fd, 0644); }},
        {"all slots live",
         [](int fd) {
             ASSERT_EQ(0, ::ftruncate(fd, off_t(SharedMemory::HeaderAreaBytes() + 1)));
             void* at =
                 mmap(nullptr, SharedMemory::HeaderAreaBytes(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
             ASSERT_NE(MAP_FAILED, at);
             auto* header = static_cast<SharedMemoryHeader*>(at);
             header->useCount = 64;
             for (auto& user : header->users) user = 1;  // the init process never goes away
             munmap(at, SharedMemory::HeaderAreaBytes());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = shm_open(name.c_str(), O_CREAT | O_RDWR, 0600);
        ASSERT_GE(fd, 0);
        c.prepare(fd);
        ::close(fd);
        SharedLocalityFactory factory;
        Bitfield* mine = factory.Create(4);
        ASSERT_NE(nullptr, mine);
        mine->data[0] = 0x5;
        Bitfield* kept = factory.Share(path_.c_str(), 4, mine);
        EXPECT_EQ(mine, kept);
        EXPECT_EQ(0x5, kept->data[0]);
        factory.FreeBitfield(kept);
        shm_unlink(name.c_str());
    }
}

}  // namespace
}  // namespace Vexmoor::Storage
