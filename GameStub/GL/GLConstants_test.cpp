/*
 * Drives a GLDevice against a recording bench and checks what constant-register writes turn into.
 * SetShader binds a program to a stage, WriteConstants copies registers into that stage's buffer
 * and widens its written range, and UploadConstants records one glUpdateShaderConstants for a
 * stage with writes. Stages count from 1 while the device's per-stage arrays count from 0. Tests
 * that upload call Uploads() afterwards, because the recorded uploads hold references to storage
 * blocks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/testing/GLLayerBench.h"

namespace {

constexpr uint32_t kVertexProgram = 0x8620;
constexpr uint32_t kFragmentProgram = 0x8804;

struct Upload {
    uint32_t target;
    uint32_t first;
    int32_t count;
};

struct Constants : testing::Test {
    Constants() {
        vertex.programTarget = kVertexProgram;
        vertex.name = 5;
        pixel.programTarget = kFragmentProgram;
        pixel.name = 6;
    }
    // The uploads recorded so far; the references they carry are dropped as the worker would.
    std::vector<Upload> Uploads() {
        std::vector<Upload> uploads;
        for (GLDecodedRecord const& r : bench.Take()) {
            if (r.name != "glUpdateShaderConstants") continue;
            uploads.push_back({r.At<uint32_t>(0), r.At<uint32_t>(4), r.At<int32_t>(8)});
            // The block pointer follows three 4-byte fields, hence offset 12.
            r.At<GLStorageBlock*>(12)->Release();
        }
        return uploads;
    }
    void Write(int stage, uint32_t first, uint32_t count) {
        std::vector<float> registers(4 * count, 1.0f);
        device.WriteConstants(stage, 0, first, registers.data(), count);
    }

    GLRecordingBench bench;
    GLDevice device;
    GLShader vertex, pixel;
};

// The repeated SetShader(1) adds no lines, and clearing stage 2 records just the disable, with no
// bind of program 0.
TEST_F(Constants, SettingAShaderBindsAndEnablesItsProgram) {
    device.SetShader(1, &vertex);
    device.SetShader(1, &vertex);
    device.SetShader(2, &pixel);
    device.SetShader(2, nullptr);
    EXPECT_EQ((std::vector<std::string>{
                  GLLine("glBindProgramARB", {kVertexProgram, 5}), GLLine("glEnable", {kVertexProgram}),
                  GLLine("glBindProgramARB", {kFragmentProgram, 6}), GLLine("glEnable", {kFragmentProgram}),
                  GLLine("glDisable", {kFragmentProgram})}),
              bench.Lines());
    EXPECT_EQ(&vertex, device.GetShader(1));
    EXPECT_EQ(nullptr, device.GetShader(2));
    EXPECT_EQ(nullptr, device.GetShader(3));
}

TEST_F(Constants, WrittenRegistersGoAsOneRangePerDraw) {
    device.SetShader(1, &vertex);
    device.SetShader(2, &pixel);
    bench.Take();
    // Registers 10..11 and then 4..5 merge into 4..11, so the upload starts at 4 and counts 8,
    // with the unwritten 6..9 inside it.
    Write(1, 10, 2);
    Write(1, 4, 2);
    Write(2, 0, 1);
    device.UploadConstants();
    std::vector<Upload> uploads = Uploads();
    ASSERT_EQ(2u, uploads.size());
    EXPECT_EQ(kVertexProgram, uploads[0].target);
    EXPECT_EQ(4u, uploads[0].first);
    EXPECT_EQ(8, uploads[0].count);
    EXPECT_EQ(kFragmentProgram, uploads[1].target);
    EXPECT_EQ(1, uploads[1].count);

    device.UploadConstants();
    device.UploadConstants();
    EXPECT_TRUE(Uploads().empty()) << "nothing written since";

    device.constantTableChoice = true;
    Write(2, 3, 1);
    device.UploadConstants();
    uploads = Uploads();
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ(0x8DA4u, uploads[0].target) << "the parameter-buffer target";
}

TEST_F(Constants, TheFirstWriteAfterAnUploadGetsFreshStorage) {
    device.SetShader(1, &vertex);
    Write(1, 0, 1);
    device.UploadConstants();
    GLStorageBlock* const uploaded = device.ConstantBuffer(1)->block;
    Write(1, 1, 1);
    // The pending upload record still holds the old block, so its address cannot be reused and
    // comparing pointers is enough to tell fresh storage from old.
    GLStorageBlock* const fresh = device.ConstantBuffer(1)->block;
    EXPECT_NE(uploaded, fresh) << "the worker still reads the uploaded block";
    Write(1, 2, 1);
    EXPECT_EQ(fresh, device.ConstantBuffer(1)->block) << "later writes add to it";
    Uploads();
}

TEST_F(Constants, WritesWithoutAUsableShaderAreDropped) {
    GLShader unusable;
    for (GLShader* shader : {static_cast<GLShader*>(nullptr), &unusable}) {
        device.SetShader(1, shader);
        Write(1, 0, 4);
        // Index 0 is stage 1. The flag must stay clear, or binding the usable vertex shader next
        // would upload registers written while it was not set.
        EXPECT_FALSE(device.constantsWritten[0]);
        device.SetShader(1, &vertex);
        device.UploadConstants();
        EXPECT_TRUE(Uploads().empty());
    }
}

// The table is indexed by source register: entry 1 covers a run of two, so entry 2 is a
// placeholder that is passed over.
TEST_F(Constants, ARemapTableMovesRegisters) {
    // Source 0 is unused, 1..2 go to 7..8, 3 to 20.
    vertex.remap = {{1, 0, false}, {2, 7, true}, {1, 0, false}, {1, 20, true}};
    device.SetShader(1, &vertex);
    float registers[4][4] = {{0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
    device.WriteConstants(1, 0, 0, &registers[0][0], 4);
    GLDevice::ConstantRange const range = device.constantRanges[0][0];
    EXPECT_EQ(7, range.first);
    // The end is exclusive: the range is 7..20 and takes in the untouched registers 9..19 between
    // the two runs.
    EXPECT_EQ(21, range.end);
    float const* memory = reinterpret_cast<float const*>(device.ConstantBuffer(1)->block->memory);
    EXPECT_EQ(1.0f, memory[4 * 7]);
    EXPECT_EQ(2.0f, memory[4 * 8]);
    EXPECT_EQ(3.0f, memory[4 * 20]);
    device.UploadConstants();
    Uploads();
}

}  // namespace
