/*
 * Builds small archives in a temporary folder, opens and closes them, and checks what the last
 * release appends to the log. The log path is a library setting that outlives a single call, so
 * each test sets its own and the fixture clears it afterwards.
 */
#include "Packages/Pakvane/Detail/ArchiveLog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"

namespace Vexmoor::Pakvane {
namespace {

class ArchiveLogTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters in place, so the template has to be
        // a mutable string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvlogXXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
    }
    void TearDown() override {
        // Cleared first, so no later deletion tries to log into the removed folder.
        SFileSetArchiveLogFile(nullptr);
        std::filesystem::remove_all(dir_);
    }
    // Writes a one-file archive, opens it and closes it again, which drops the last reference.
    // Returns the path, which is also the name expected in the log.
    std::string OpenAndClose(const std::string& name) {
        PkvFixture::Archive a;
        a.AddStored("x", PkvFixture::Bytes(4, 1));
        const auto bytes = a.Build();
        const std::string p = dir_ + "/" + name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        uint64_t h = 0;
        EXPECT_TRUE(SFileOpenArchive(p.c_str(), 0, 0, &h));
        EXPECT_TRUE(SFileCloseArchive(h));
        return p;
    }
    std::string Log() {
        std::ifstream in(dir_ + "/archives.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir_;
};

TEST_F(ArchiveLogTest, EachDestroyedArchiveIsLoggedWithItsCallers) {
    const std::string first = OpenAndClose("one.pkv");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/archives.log"));  // no log set
    ASSERT_TRUE(SFileSetArchiveLogFile((dir_ + "/archives.log").c_str()));
    OpenAndClose("one.pkv");
    const std::string second = OpenAndClose("two.pkv");
    const std::string log = Log();
    const std::string rule = "--------------------------\n";
    const size_t a = log.find("Deleting archive '" + first + "'\n");
    const size_t b = log.find("Deleting archive '" + second + "'\n");
    // Position 0 also shows that the first opening, made before a log was set, left nothing
    // behind.
    ASSERT_EQ(a, 0u) << log;
    ASSERT_NE(b, std::string::npos) << log;
    // Between the two headings: the first archive's caller lines, then the rule.
    const std::string block = log.substr(0, b);
    EXPECT_EQ(block.substr(block.size() - rule.size()), rule);
    const size_t lines = size_t(std::count(block.begin(), block.end(), '\n'));
    EXPECT_GE(lines, 3u);   // heading, at least one caller, rule
    // 18 is the heading, 16 callers and the rule.
    EXPECT_LE(lines, 18u);  // at most 16 callers
    EXPECT_EQ(log.substr(log.size() - rule.size()), rule);
}

// A failed log open must neither create the folders nor stop the archive from closing.
TEST_F(ArchiveLogTest, AnUnopenableLogWritesNothing) {
    ASSERT_TRUE(SFileSetArchiveLogFile((dir_ + "/missing/folder/archives.log").c_str()));
    OpenAndClose("one.pkv");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/missing"));
}

}  // namespace
}  // namespace Vexmoor::Pakvane
