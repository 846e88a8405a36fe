// Helpers of the patcher tests: a clean installer whose localisation leaves
// every key in braces, archives written by the archive library, and a patcher
// whose numbered-archive count the test chooses.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Agent/ProductSpecific/M3PatcherSpecific.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "System/File/File.h"

namespace patcher_test {

using Files = std::vector<std::pair<std::string, std::string>>;

inline void MakeArchive(const std::string& path, const Files& files) {
    using namespace Vexmoor::Pakvane;
    uint64_t h = 0;
    ASSERT_TRUE(SFileCreateArchiveOnPath(path.c_str(), 0, 0, &h, nullptr));
    for (const auto& [name, bytes] : files) {
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileCreateFile(h, name.c_str(), uint32_t(bytes.size()), 0, &f));
        ASSERT_TRUE(SFileWriteFile(f, bytes.data(), uint32_t(bytes.size())));
        SFileCloseFile(f);
    }
    ASSERT_TRUE(SFileCloseArchive(h));
}

// Opens an archive for the test's scope.
class OpenArchive {
public:
    OpenArchive(const std::string& path, uint32_t priority = 1000) {
        EXPECT_TRUE(Vexmoor::Pakvane::SFileOpenArchive(path.c_str(), priority, 0, &handle_)) << path;
    }
    ~OpenArchive() {
        if (handle_) Vexmoor::Pakvane::SFileCloseArchive(handle_);
    }
    OpenArchive(const OpenArchive&) = delete;
    OpenArchive& operator=(const OpenArchive&) = delete;
    uint64_t handle() const { return handle_; }

private:
    uint64_t handle_ = 0;
};

class PatcherTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        KeepKeysInBraces();
    }

public:
    // The localisation keys of the patcher's messages stand for themselves, braces and all, so
    // that expected texts read as the messages are written.
    static void KeepKeysInBraces() {
        GetInstallerLocalization().Clear();
        for (const char* key : {"ContactTechSupport", "NoLanguagesInstalled", "ErrorReading%s",
                                "%sExpectedVersion%d.%d.%d.%d", "%sNotExpectingVersion%d.%d.%d.%d",
                                "%sExpectedVersion%d.%d.%d.%dExactlyButYouHaveOlder%d.%d.%d.%d",
                                "%sExpectedVersion%d.%d.%d.%dExactlyButYouHaveNewer%d.%d.%d.%d",
                                "%sExpectedVersion%d.%d.%d.%dOrOlderButYouHave%d.%d.%d.%d",
                                "%sExpectedVersion%d.%d.%d.%dOrNewerButYouHave%d.%d.%d.%d"})
            GetInstallerLocalization().Set(key, (std::string("{") + key + "}").c_str());
    }

protected:
    installer_test::TempDir dir;
};

// The third game's patcher with a chosen count of numbered patch archives.
class CountedPatcher : public M3PatcherSpecific {
public:
    explicit CountedPatcher(int32_t count) : count_(count) {}
    int32_t GetPatchArchiveCount() override { return count_; }
    bool IsStreamingInstall() override { return streaming; }
    bool streaming = false;
    // Optional lists "opt0".."opt<n-1>" for the list-file tests.
    void SetOptionalLists(std::vector<std::string> names) { optional_ = std::move(names); }
    const char* GetOptionalListName(int32_t index) override {
        if (optional_.empty()) return M3PatcherSpecific::GetOptionalListName(index);
        return index >= 0 && size_t(index) < optional_.size() ? optional_[size_t(index)].c_str() : nullptr;
    }
    int32_t GetOptionalListCount() override {
        return optional_.empty() ? M3PatcherSpecific::GetOptionalListCount() : int32_t(optional_.size());
    }

private:
    int32_t count_;
    std::vector<std::string> optional_;
};

}  // namespace patcher_test
