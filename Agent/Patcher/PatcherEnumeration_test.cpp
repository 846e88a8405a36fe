// An archive that opens but whose names cannot all be listed: the patcher must not take the
// names it did get for the whole archive, so the run ends with 2111 and writes nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/Patcher/Patcher.h"
#include "Agent/Patcher/testdata/PatcherFixtures.h"
#include "Agent/Products/Product.h"
#include "Agent/Testing/JsonText.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "Packages/Streaming/ManifestLoad.h"

namespace Agent {
namespace {

// Keeps errors, the initialized event and completions as text lines in the order they arrive and
// drops the other callbacks, so a test can compare a whole run with one expected list. The mutex
// lets callbacks come from a thread other than the one that reads the lines.
class Errors : public UpdateListener {
public:
    void OnError(int32_t source, int32_t code) override {
        Add("error " + std::to_string(source) + " " + std::to_string(code));
    }
    void OnImpediment(int32_t, int32_t) override {}
    void OnProgress(int32_t, int32_t, int64_t) override {}
    void OnInitialized(int32_t, const std::vector<int64_t>&, double) override { Add("initialized"); }
    void OnSectionComplete(int32_t, int32_t) override {}
    void OnComplete(int32_t source) override { Add("complete " + std::to_string(source)); }
    // Returns a copy made under the lock, so the caller can compare it while later callbacks still
    // append.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> hold(mutex_);
        return lines_;
    }

private:
    void Add(const std::string& line) {
        std::lock_guard<std::mutex> hold(mutex_);
        lines_.push_back(line);
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

PkvFixture::Bytes Text(const std::string& text) {
    return PkvFixture::Bytes(text.begin(), text.end());
}

TEST(PatcherEnumerationTest, AnArchiveWhoseNamesCannotAllBeListedEndsWith2111) {
    // 4 + 1100 + 4 = 1108 characters, more than the 1024 bytes of the last case below.
    const std::string longName = "dir\\" + std::string(1100, 'n') + ".txt";
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> listed;  // the "(listfile)" names; none: no list at all
        bool withList;
    };
    const Case cases[] = {
        {"a list that leaves a file unnamed", {"a.txt", "dir\\b.txt", "c.bin"}, {"a.txt", "c.bin"}, true},
        {"no list of names at all", {"a.txt", "dir\\b.txt"}, {}, false},
        // The catalogue reads names into 1024 bytes.
        {"a name longer than the catalogue's buffer", {"a.txt", longName}, {"a.txt", longName}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The manifest is shared by all cases, and a failed ASSERT leaves the function before the
        // clear at the end of the loop, so each case starts by clearing it.
        Vexmoor::Streaming::ClearManifest(Vexmoor::Streaming::GetManifest());
        Testing::TempFolder dir;
        Vexmoor::Jobs::RefPtr<Product> product(new Product("uid"));
        product->ApplyConfiguration(AgentTest::ParseObject(R"({"install_dir": ")" + dir.path() +
                                                           R"(", "data_dir": "Data", "product": "T2",
            "current_version": 1300})"));
        std::string manifest = "version=2\nfile=loose.PKV\n\tsize=100\n\tflags=16\n";
        ASSERT_TRUE(Vexmoor::Streaming::ManifestInfo::ReadDirectFileFromBuffer(
            Vexmoor::Streaming::GetManifest(), manifest.data(), manifest.size()));
        PkvFixture::Archive archive;
        // Cutting at 20 characters only matters for the long name; the short ones go in whole.
        for (const std::string& name : c.files)
            archive.AddStored(name, Text("bytes of " + name.substr(0, 20)));
        if (c.withList) {
            std::string list;
            // One name per line: the first case gives "a.txt\r\nc.bin\r\n", so dir\b.txt is stored
            // in the archive but named nowhere.
            for (const std::string& name : c.listed) list += name + "\r\n";
            archive.AddStored("(listfile)", Text(list));
        }
        const std::string path = dir / "Data/loose.PKV";
        Testing::WriteBytes(path, archive.Build());
        {
            // The library takes the archive: only its enumeration fails.
            uint64_t handle = 0;
            ASSERT_TRUE(Vexmoor::Pakvane::SFileOpenArchive(path.c_str(), 0, 0, &handle));
            Vexmoor::Pakvane::SFileCloseArchive(handle);
        }

        Errors errors;
        Vexmoor::Jobs::RefPtr<LooseFilePatcher> patcher(new LooseFilePatcher(product.get()));
        patcher->SetSource(2);
        patcher->SetThresholds({0, 1});
        patcher->AddUpdateListener(&errors);
        ASSERT_TRUE(patcher->Start());
        patcher->OnFileList({{0, 0, path}}, 64);
        patcher->OnCheckingStarted();
        // True means that the run has ended, not that it succeeded. The lines are read only after
        // this, when the list is final.
        ASSERT_TRUE(patcher->Wait());
        // Comparing the whole list also rules out "initialized", "complete 2" and a second error.
        // The 2 is the value given to SetSource.
        EXPECT_EQ(errors.Lines(), std::vector<std::string>{"error 2 2111"});
        // a.txt is in all three archives and is named by two of the lists, so a run that went on
        // with partial names would have a file to write here.
        EXPECT_FALSE(std::filesystem::exists(dir / "a.txt"));
        // The patcher is dropped before the manifest is cleared. It was given errors as a bare
        // pointer, which is declared earlier and so outlives this reference.
        patcher = nullptr;
        Vexmoor::Streaming::ClearManifest(Vexmoor::Streaming::GetManifest());
    }
}

}  // namespace
}  // namespace Agent
