/*
 * Checks which OpenGL commands come out of locking, unlocking and committing surfaces, by reading
 * them back from a recording bench. A typical case makes a texture through Specified, locks boxes
 * of level 0, unlocks them, and lets Uploads commit and return just the image commands. Taking the
 * records empties the bench, so a check sees only what was recorded since the last take. The last
 * case leaves surfaces aside and follows the reference count of a backing store.
 */
#include "GameStub/GL/GLSurface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLTextureManager.h"
#include "GameStub/GL/testing/GLLayerBench.h"

namespace {

constexpr uint32_t kTexture2D = 0x0DE1;

struct SubImage {
    uint32_t x, y, width, height;
    uint8_t const* data;
    uint32_t bytes;
};

struct Surfaces : testing::Test {
    void SetUp() override {
        // Each case starts from a clean device: a texture an earlier case parked in the process's
        // manager would come back already specified. Parked textures outlive the case, so the
        // managers are kept.
        static auto* const kept = new std::vector<GLTextureManager*>;
        // Growth of the vector moves the pointers alone, so a manager's address stays valid for
        // the life of the process.
        GLTextureManager::Use(kept->emplace_back(new GLTextureManager));
        GLDevice::Current() = &device;
    }
    void TearDown() override {
        // The device is a member of the fixture and dies with the case, so the process-wide
        // pointer to it must be cleared first.
        GLDevice::Current() = nullptr;
        GLTextureManager::Use(nullptr);
    }
    // A named texture whose levels OpenGL has all seen; what that recorded is dropped.
    GLTexture* Specified(int w, int h, uint32_t format, uint32_t usage = 0) {
        GLTexture* t = CreateTexture(kTexture2D, w, h, 1, 1, 1, format, usage);
        GLTextureManager::Get().MakeResident(t);
        CommitTexture(t);
        bench.Take();
        return t;
    }
    // Commits, then keeps the records whose name contains "Image". That covers whole and sub-image
    // uploads, compressed or not, and leaves out glPixelStorei and glTexParameteri.
    std::vector<GLDecodedRecord> Uploads(GLTexture* t) {
        CommitTexture(t);
        std::vector<GLDecodedRecord> uploads;
        for (GLDecodedRecord& r : bench.Take())
            if (r.name.find("Image") != std::string::npos) uploads.push_back(r);
        return uploads;
    }
    // Target and level take the first 8 bytes, so the region starts at offset 8; the data pointer
    // is at 32 and its byte count at 40.
    static SubImage Sub(GLDecodedRecord const& r) {
        if (r.name == "glCompressedTexSubImage2D")
            return {r.At<uint32_t>(8),  r.At<uint32_t>(12), r.At<uint32_t>(16),
                    r.At<uint32_t>(20), r.At<uint8_t*>(32), r.At<uint32_t>(40)};
        return {r.At<uint32_t>(8),  r.At<uint32_t>(12), r.At<uint32_t>(16),
                r.At<uint32_t>(20), r.At<uint8_t*>(32), r.At<uint32_t>(40)};
    }
    GLRecordingBench bench;
    GLDevice device;
};

TEST_F(Surfaces, TwoWriteLocksUploadTheirUnionOnce) {
    GLTexture* t = Specified(16, 16, GLTF_ARGB8888);
    GLTextureSurface& s = t->Surface(0, 0);
    // Box a ends at (4, 4) and b starts at (8, 8), so the union runs from (0, 0) to (12, 12) and
    // takes in texels that neither box covers.
    GLBox a{0, 0, 0, 4, 4, 1}, b{8, 8, 0, 4, 4, 1};
    uint8_t* first = LockSurface(s, kGLWriteOnly, &a);
    UnlockSurface(s);
    uint8_t* second = LockSurface(s, kGLWriteOnly, &b);
    UnlockSurface(s);
    EXPECT_EQ(s.data, first);
    EXPECT_EQ(s.data + 8 * 64 + 8 * 4, second) << "texel (8, 8) of 16 texels of 4 bytes a row";
    std::vector<GLDecodedRecord> const uploads = Uploads(t);
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ("glTexSubImage2D", uploads[0].name);
    SubImage const sub = Sub(uploads[0]);
    EXPECT_EQ(0u, sub.x);
    EXPECT_EQ(0u, sub.y);
    EXPECT_EQ(12u, sub.width);
    EXPECT_EQ(12u, sub.height);
    EXPECT_EQ(s.data, sub.data);
    // Whole rows are counted: 12 rows of 16 texels of 4 bytes make 768, though the region is 12
    // texels wide.
    EXPECT_EQ(12u * 16 * 4, sub.bytes);
    EXPECT_TRUE(Uploads(t).empty()) << "uploaded once";
    Release(t);
}

TEST_F(Surfaces, ARowLengthFramesTheSubImage) {
    GLTexture* t = Specified(16, 16, GLTF_ARGB8888);
    GLBox box{2, 3, 0, 4, 4, 1};
    LockSurface(t->Surface(0, 0), kGLWriteOnly, &box);
    UnlockSurface(t->Surface(0, 0));
    CommitTexture(t);
    std::vector<std::string> const lines = GLLines(bench.Take());
    // 0x0CF2 is the unpack row length. It is set to the surface's 16 texels because the box is
    // narrower than a row, and put back to 0 so that it does not affect later uploads.
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(GLLine("glPixelStorei", {0x0CF2, 16}), lines[0]);
    EXPECT_EQ(GLLine("glPixelStorei", {0x0CF2, 0}), lines[2]);
    Release(t);
}

TEST_F(Surfaces, AReadOnlyLockUploadsNothing) {
    GLTexture* t = Specified(8, 8, GLTF_ARGB8888);
    LockSurface(t->Surface(0, 0), kGLReadOnly, nullptr);
    UnlockSurface(t->Surface(0, 0));
    EXPECT_EQ(nullptr, t->Surface(0, 0).region);
    EXPECT_TRUE(Uploads(t).empty());
    Release(t);
}

TEST_F(Surfaces, AWriteLockMergedIntoAReadLockIsUploaded) {
    GLTexture* t = Specified(8, 8, GLTF_ARGB8888);
    GLTextureSurface& s = t->Surface(0, 0);
    // Both locks are pending at once, so the region grows to cover (0, 0) to (6, 6), and the one
    // unlock marks all of it for upload.
    GLBox read{0, 0, 0, 2, 2, 1}, write{4, 4, 0, 2, 2, 1};
    LockSurface(s, kGLReadOnly, &read);
    LockSurface(s, kGLWriteOnly, &write);
    UnlockSurface(s);
    std::vector<GLDecodedRecord> const uploads = Uploads(t);
    ASSERT_EQ(1u, uploads.size());
    SubImage const sub = Sub(uploads[0]);
    EXPECT_EQ(6u, sub.width);
    EXPECT_EQ(6u, sub.height);

    // Read, unlock, then write: the write alone goes up.
    LockSurface(s, kGLReadOnly, &read);
    UnlockSurface(s);
    LockSurface(s, kGLWriteOnly, &write);
    UnlockSurface(s);
    std::vector<GLDecodedRecord> const again = Uploads(t);
    ASSERT_EQ(1u, again.size());
    // The read region was dropped at its unlock, so this upload starts at texel 4 and is 2 wide
    // rather than 6.
    EXPECT_EQ(4u, Sub(again[0]).x);
    EXPECT_EQ(2u, Sub(again[0]).width);
    Release(t);
}

TEST_F(Surfaces, CompressedLocksCoverWholeBlocks) {
    GLTexture* dxt5 = Specified(8, 8, GLTF_DXT5);
    uint8_t* whole = LockSurface(dxt5->Surface(0, 0), kGLWriteOnly, nullptr);
    EXPECT_EQ(dxt5->Surface(0, 0).data, whole);
    // An 8 x 8 level is 2 x 2 blocks of 16 bytes.
    EXPECT_EQ(64u, dxt5->Surface(0, 0).region->bytes);
    UnlockSurface(dxt5->Surface(0, 0));
    Release(dxt5);

    // A box from row 2, three rows high, lies in the first two block rows: rows 0 to 8 go up.
    GLTexture* dxt1 = Specified(16, 16, GLTF_DXT1);
    GLTextureSurface& s = dxt1->Surface(0, 0);
    // Rows 2 to 4 touch the block rows 0 to 3 and 4 to 7. The upload takes the full width of 16
    // though the box is 4 wide.
    GLBox box{4, 2, 0, 4, 3, 1};
    LockSurface(s, kGLWriteOnly, &box);
    UnlockSurface(s);
    std::vector<GLDecodedRecord> const uploads = Uploads(dxt1);
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ("glCompressedTexSubImage2D", uploads[0].name);
    SubImage const sub = Sub(uploads[0]);
    EXPECT_EQ(0u, sub.x);
    EXPECT_EQ(0u, sub.y);
    EXPECT_EQ(16u, sub.width);
    EXPECT_EQ(8u, sub.height);
    EXPECT_EQ(s.data, sub.data);
    EXPECT_EQ(2u * 4 * 8, sub.bytes) << "two block rows of four 8-byte blocks";
    EXPECT_EQ(sub.bytes, uploads[0].At<uint32_t>(28)) << "the image size argument";
    Release(dxt1);
}

TEST_F(Surfaces, ALevelNeverSpecifiedIsSpecifiedWhole) {
    GLTexture* t = CreateTexture(kTexture2D, 16, 16, 1, 1, 1, GLTF_ARGB8888, 0);
    GLTextureManager::Get().MakeResident(t);
    bench.Take();
    // The box covers 2 x 2 texels, yet all 1024 bytes go up, since OpenGL has no storage yet for a
    // sub-image to go into.
    GLBox box{1, 1, 0, 2, 2, 1};
    LockSurface(t->Surface(0, 0), kGLWriteOnly, &box);
    UnlockSurface(t->Surface(0, 0));
    std::vector<GLDecodedRecord> const uploads = Uploads(t);
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ("glTexImage2D", uploads[0].name);
    EXPECT_EQ(16u, uploads[0].At<uint32_t>(12));
    EXPECT_EQ(t->Surface(0, 0).data, uploads[0].At<uint8_t*>(32));
    EXPECT_EQ(16u * 16 * 4, uploads[0].At<uint32_t>(40));
    EXPECT_TRUE(IsSpecified(t->Surface(0, 0)));
    Release(t);
}

TEST_F(Surfaces, ARenderTargetHasNoBackingStoreAndIsSpecifiedWithoutData) {
    // Client storage is turned on beforehand so that the case can see it switched off for the
    // upload without data.
    device.SetUnpackClientStorage(true);
    GLTexture* t = CreateTexture(kTexture2D, 16, 16, 1, 1, 1, GLTF_ARGB8888, GLTU_RenderTarget);
    GLTextureManager::Get().MakeResident(t);
    EXPECT_EQ(nullptr, t->backingStore);
    EXPECT_EQ(nullptr, t->Surface(0, 0).data);
    bench.Take();
    CommitTexture(t);
    std::vector<std::string> lines;
    for (GLDecodedRecord const& r : bench.Take()) {
        if (r.name == "glTexImage2D") {
            EXPECT_EQ(nullptr, r.At<void*>(32));
            EXPECT_EQ(0u, r.At<uint32_t>(40));
        }
        if (r.name == "glTexImage2D" || r.name == "glPixelStorei") lines.push_back(r.name);
    }
    EXPECT_EQ((std::vector<std::string>{"glPixelStorei", "glTexImage2D", "glPixelStorei"}), lines)
        << "client storage off around it";
    Release(t);
}

TEST_F(Surfaces, TheLastReferenceOfABackingStoreRecordsItsDeletion) {
    GLBackingStore* store = GLTextureAllocClientStorage(256);
    std::vector<GLDecodedRecord> records = bench.Take();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("glClientStorageBufferAllocMemory", records[0].name);
    EXPECT_EQ(store->memory, records[0].At<uint8_t*>(0));
    EXPECT_EQ(256u, records[0].At<uint32_t>(8));
    // Kept aside because the last release deletes the store, and its memory field cannot be read
    // after that.
    uint8_t* const memory = store->memory;
    ++store->count;
    GLBackingStore* other = store;
    GLTextureReleaseClientStorage(other);
    EXPECT_EQ(nullptr, other);
    EXPECT_TRUE(bench.Take().empty()) << "one reference is left";
    GLTextureReleaseClientStorage(store);
    records = bench.Take();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("glClientStorageBufferDeleteMemory", records[0].name);
    EXPECT_EQ(memory, records[0].At<uint8_t*>(0));
}

}  // namespace
