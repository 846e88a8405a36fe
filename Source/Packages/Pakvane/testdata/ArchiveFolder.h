// A test fixture of archives written from fixture bytes into a private folder, opened through the
// library and closed again at the end.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"

namespace Vexmoor::Pakvane::Testing {

class ArchiveFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvtestXXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
    }
    void TearDown() override {
        for (uint64_t h : opened_) SFileCloseArchive(h);
        std::filesystem::remove_all(dir_);
    }
    std::string Write(const PkvFixture::Bytes& bytes, const std::string& name) {
        std::string p = dir_ + "/" + name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return p;
    }
    uint64_t Open(const PkvFixture::Bytes& bytes, const std::string& name = "a.pkv", uint32_t flags = 0) {
        uint64_t h = 0;
        EXPECT_TRUE(SFileOpenArchive(Write(bytes, name).c_str(), 0, flags, &h));
        if (h) opened_.push_back(h);
        return h;
    }
    std::string dir_;
    std::vector<uint64_t> opened_;
};

}  // namespace Vexmoor::Pakvane::Testing
