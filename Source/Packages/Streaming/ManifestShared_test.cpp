// The manifest record as a shared object: its reference count across threads,
// its lock, the thread's current record, and constructions that fail part way.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Packages/Streaming/Manifest.h"

namespace {

// Allocation failure injection for this test program: while armed on a
// thread, the allocation numbered `failAt` throws and every allocation and
// free of that thread is counted, so a failed construction can be checked
// for what it left behind.
thread_local bool t_armed = false;
thread_local long t_failAt = -1;
thread_local long t_allocations = 0;
thread_local long t_live = 0;

}  // namespace

// The replacements below pair malloc with free themselves; the compiler sees
// only the inlined halves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (t_armed) {
        if (t_allocations++ == t_failAt) throw std::bad_alloc();
        ++t_live;
    }
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    if (memory && t_armed) --t_live;
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    operator delete(memory);
}

// Arrays go through malloc and free as well, so that every allocation of the
// program pairs with its own release (uncounted: the record allocates none).
void* operator new[](std::size_t size) {
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}

void operator delete[](void* memory) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept {
    operator delete(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

namespace Vexmoor::Streaming {
namespace {

std::atomic<int> g_destroyed{0};

class WatchedManifest : public ManifestInfo {
public:
    ~WatchedManifest() override { g_destroyed.fetch_add(1); }
};

Manifests::FileItem Item(const std::string& name, std::int64_t size, std::int32_t flags = 0) {
    Manifests::FileItem item(name);
    item.localPath = "/data/" + name;
    item.size = size;
    item.flags = flags;
    return item;
}

TEST(ManifestShared, ConstructionFailingAtAnyStepLeavesNothingBehind) {
    // Process-wide state made on first use stays by design; one record first
    // makes it, so that only what a record owns is counted below.
    delete new ManifestInfo();
    int failures = 0;
    for (long step = 0;; ++step) {
        t_allocations = 0;
        t_live = 0;
        t_failAt = step;
        t_armed = true;
        ManifestInfo* manifest = nullptr;
        bool threw = false;
        try {
            manifest = new ManifestInfo();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        const long live = t_live;
        t_armed = false;
        if (!threw) {
            ASSERT_NE(manifest, nullptr);
            EXPECT_EQ(manifest->RefCount(), 0);
            EXPECT_EQ(manifest->urlServers->RefCount(), 1);
            ASSERT_NE(manifest->httpCallback, nullptr);
            manifest->AddRef();
            manifest->Release();
            break;
        }
        ++failures;
        EXPECT_EQ(live, 0) << "allocation " << step << " failed and left " << live << " blocks";
        ASSERT_LT(step, 1000);
    }
    // The server list, the HTTP callback and its buffer at least.
    EXPECT_GE(failures, 3);
}

TEST(ManifestShared, LastReleaseOnAnyThreadDeletesOnce) {
    g_destroyed = 0;
    auto* manifest = new WatchedManifest();
    manifest->AddRef();
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        manifest->AddRef();
        threads.emplace_back([manifest, i] {
            {
                Lock::ScopedLock guard(manifest->lock);
                manifest->AddFileItem(static_cast<std::uint32_t>(i), Item("f" + std::to_string(i), i + 1));
            }
            manifest->Release();
        });
    }
    // The creator lets go first: whichever thread releases last frees the record.
    manifest->Release();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(g_destroyed.load(), 1);
}

TEST(ManifestShared, ReadersUnderTheLockSeeWholeItemsWhileAWriterAdds) {
    auto* manifest = new ManifestInfo();
    manifest->AddRef();
    constexpr std::uint32_t kItems = 500;
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        manifest->AddRef();
        readers.emplace_back([manifest, &done, &bad] {
            do {
                std::int64_t previous = 0;
                manifest->ForEachLocalFile(
                    [&](const std::string& path, std::int32_t flags, std::int64_t size) {
                        // Keys and sizes grow together; an item is seen whole or not at all.
                        if (size <= previous || flags != static_cast<std::int32_t>(size) ||
                            path != "/data/f" + std::to_string(size))
                            bad.fetch_add(1);
                        previous = size;
                        return true;
                    });
            } while (!done.load());
            manifest->Release();
        });
    }
    for (std::uint32_t key = 1; key <= kItems; ++key) {
        Lock::ScopedLock guard(manifest->lock);
        manifest->AddFileItem(key, Item("f" + std::to_string(key), key, static_cast<std::int32_t>(key)));
    }
    done = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(manifest->RefCount(), 1);
    manifest->Release();
}

TEST(ManifestShared, WalkSkipsDisabledAndEmptyItemsAndStopsOnFalse) {
    ManifestInfo manifest;
    manifest.AddFileItem(1, Item("a", 10, 0x10));
    manifest.AddFileItem(2, Item("empty", 0));
    manifest.AddFileItem(3, Item("off", 5));
    manifest.AddFileItem(4, Item("b", 20));
    manifest.AddFileItem(5, Item("c", 30));
    manifest.SetFileItemEnabled(3, false);

    std::vector<std::string> seen;
    EXPECT_TRUE(manifest.ForEachLocalFile([&](const std::string& path, std::int32_t, std::int64_t) {
        seen.push_back(path);
        return true;
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"/data/a", "/data/b", "/data/c"}));

    seen.clear();
    EXPECT_FALSE(manifest.ForEachLocalFile([&](const std::string& path, std::int32_t, std::int64_t) {
        seen.push_back(path);
        return path != "/data/b";
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"/data/a", "/data/b"}));
}

TEST(ManifestShared, CurrentRecordHoldsAReferenceUntilResetReplacedOrThreadEnd) {
    g_destroyed = 0;
    auto* first = new WatchedManifest();
    auto* second = new WatchedManifest();
    first->AddRef();
    second->AddRef();

    SetCurrentManifest(first);
    EXPECT_EQ(GetCurrentManifest(), first);
    EXPECT_EQ(first->RefCount(), 2);
    SetCurrentManifest(second);  // replacing releases the first
    EXPECT_EQ(first->RefCount(), 1);
    EXPECT_EQ(second->RefCount(), 2);
    SetCurrentManifest(second);  // the same record again keeps one reference
    EXPECT_EQ(second->RefCount(), 2);
    SetCurrentManifest(nullptr);
    EXPECT_EQ(GetCurrentManifest(), nullptr);
    EXPECT_EQ(second->RefCount(), 1);

    // Current records are per thread, and a thread that ends releases its own.
    std::thread([first] {
        EXPECT_EQ(GetCurrentManifest(), nullptr);
        SetCurrentManifest(first);
    }).join();
    EXPECT_EQ(first->RefCount(), 1);
    EXPECT_EQ(g_destroyed.load(), 0);

    // The current record may hold the last reference.
    SetCurrentManifest(first);
    first->Release();
    EXPECT_EQ(g_destroyed.load(), 0);
    SetCurrentManifest(nullptr);
    EXPECT_EQ(g_destroyed.load(), 1);
    second->Release();
    EXPECT_EQ(g_destroyed.load(), 2);
}

}  // namespace
}  // namespace Vexmoor::Streaming
