#include "Agent/Patcher/CacheResolver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Agent/Patcher/PatcherJobs.h"
#include "Agent/Patcher/testdata/PatcherFixtures.h"
#include "Agent/Testing/JsonText.h"

namespace Agent {
namespace {

namespace P = Vexmoor::Pakvane;
using Testing::BytesOf;

class CacheResolverTest : public testing::Test {
protected:
    void TearDown() override {
        for (uint64_t h : opened_) P::SFileCloseArchive(h);
    }
    std::string Data(const std::string& name) const { return dir_.path() + "/Data/" + name; }
    // An open archive at the data path; `metadata` (when given) is its "(patch_metadata)" text.
    uint64_t Open(const std::string& name, const char* metadata = nullptr) {
        std::vector<Testing::ArchiveEntry> entries = {{"base/a.ogg", BytesOf("ogg")}};
        if (metadata) entries.push_back({"(patch_metadata)", BytesOf(metadata)});
        EXPECT_TRUE(Testing::WriteArchive(Data(name), entries)) << name;
        uint64_t h = 0;
        EXPECT_TRUE(P::SFileOpenArchive(Data(name).c_str(), 0, 0x9C48, &h)) << name;
        opened_.push_back(h);
        return h;
    }
    Testing::TempFolder dir_;
    std::vector<uint64_t> opened_;
};

TEST_F(CacheResolverTest, PatchTargetsAreTheOpenCacheArchivesOfTheDataSet) {
    CacheResolver resolver(dir_.path() + "/Data", "patch", "enUS");
    const uint64_t enUS = Open("Cache/enUS/patch-enUS-1234.PKV");
    const uint64_t base = Open("Cache/base/patch-base-1234.PKV");
    Testing::WriteArchive(Data("Cache/deDE/patch-deDE-1234.PKV"),
                          {{"x", BytesOf("x")}});  // on disk, not open

    struct Case {
        const char* name;
        const char* metadata;  // null: none
        uint64_t target;
    } cases[] = {
        {"patch-enUS-1234.PKV", "enUS", enUS},  {"patch-1234.PKV", "base", base},
        {"patch-x-1234.PKV", "enUS\r\n", enUS}, {"nometa-1234.PKV", nullptr, 0},
        {"other-enUS-1234.PKV", "enUS", 0},  // does not begin with the update identifier
        {"patch-deDE-1234.PKV", "deDE", 0},  // its cache archive was not opened by the set
        {"patch-enUS-1235.PKV", "enUS", 0},  // no cache archive of that build
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t source = Open(std::string("sources/") + c.name, c.metadata);
        EXPECT_EQ(resolver.GetPatchTarget(source), c.target);
    }
    // An empty identifier begins every name.
    CacheResolver any(dir_.path() + "/Data", "", "enUS");
    EXPECT_EQ(any.GetPatchTarget(Open("elsewhere/other-enUS-1234.PKV", "enUS")), enUS);
    EXPECT_EQ(resolver.GetPatchTarget(0x4321), 0u);
    EXPECT_EQ(resolver.GetSoundTarget(Open("nometa/patch-enUS-1234.PKV")), 0u);
}

// A file found through a view names that view as its source: the view's own metadata (the
// "(patch_metadata)" of its sub-tree) gives the data set, under the archive's name.
TEST_F(CacheResolverTest, ViewsAnswerWithTheirOwnMetadata) {
    CacheResolver resolver(dir_.path() + "/Data", "patch", "enUS");
    const uint64_t enUS = Open("Cache/enUS/patch-enUS-1100.PKV");
    const uint64_t base = Open("Cache/base/patch-base-1100.PKV");
    ASSERT_TRUE(Testing::WriteArchive(Data("patch-1100.PKV"), {{"base/(patch_metadata)", BytesOf("base")},
                                                               {"base/a.txt", BytesOf("a")},
                                                               {"enUS/(patch_metadata)", BytesOf("enUS")},
                                                               {"enUS/a.txt", BytesOf("b")}}));
    ArchiveHelper archive(Data("patch-1100.PKV"), 1100, 2, false, false);
    archive.AddView("base");
    archive.AddView("enUS");
    ASSERT_TRUE(archive.Open(true));
    ASSERT_EQ(archive.GetViewHandles().size(), 2u);
    EXPECT_EQ(resolver.GetPatchTarget(archive.GetViewHandles()[0]), base);
    EXPECT_EQ(resolver.GetPatchTarget(archive.GetViewHandles()[1]), enUS);
    EXPECT_EQ(resolver.GetPatchTarget(archive.GetHandle()), 0u);  // the root has none
    std::string name;
    ASSERT_TRUE(archive.NextViewName(&name));
    ASSERT_TRUE(archive.NextViewName(&name));
    P::SFileHandle f = nullptr;
    ASSERT_TRUE(archive.OpenFile("a.txt", 0, &f));
    EXPECT_EQ(resolver.GetPatchTarget(P::SFileGetFileSourceArchive(f)), enUS);
    P::SFileCloseFile(f);
}

TEST_F(CacheResolverTest, TheBaseDataSetUsesTheBaseFolder) {
    CacheResolver resolver(dir_.path() + "\\Data", "patch", "enUS", "shared");
    const uint64_t cache = Open("Cache/shared/patch-base-7.PKV");
    Open("Cache/base/patch-base-7.PKV");
    EXPECT_EQ(resolver.GetPatchTarget(Open("src/patch-base-7.PKV", "BASE")), cache);
    std::string path;
    ASSERT_TRUE(resolver.GetCachePathForName("Data/patch-base-7.PKV", "patch", &path));
    EXPECT_EQ(path, Data("Cache/shared/patch-base-7.pkv"));
    ASSERT_TRUE(resolver.GetCachePathForName("Data\\enUS\\patch-enUS-1234.PKV", "soundcache-patch", &path));
    EXPECT_EQ(path, Data("Cache/enUS/soundcache-patch-enUS-1234.pkv"));
    ASSERT_TRUE(resolver.GetCachePathForName("patch-enUS-123456789.PKV", "patch", &path));
    EXPECT_EQ(path, Data("Cache/enUS/patch-enUS-12345678.pkv"));  // the build text keeps 9 characters
}

TEST_F(CacheResolverTest, SoundTargets) {
    CacheResolver resolver(dir_.path() + "/Data", "patch", "enUS");
    const uint64_t shared0 = Open("Cache/soundcache-0.pkv");
    const uint64_t shared3 = Open("Cache/soundcache-3.pkv");
    const uint64_t locale = Open("Cache/enUS/soundcache-enUS.pkv");
    const uint64_t patched = Open("Cache/enUS/soundcache-patch-enUS-1234.PKV");
    Open("Cache/soundcache-5.pkv");
    struct Case {
        const char* name;
        const char* metadata;
        uint64_t target;
    } cases[] = {
        {"sound.PKV", nullptr, shared0},
        {"SOUND.pkv", nullptr, shared0},
        {"expansion3.PKV", nullptr, shared3},
        {"expansion5.PKV", nullptr, 0},
        {"locale-enUS.PKV", nullptr, locale},
        {"patch-enUS-1234.PKV", "enUS", patched},
        {"patch-enUS-9.PKV", nullptr, 0},  // an update archive without metadata
        {"other.PKV", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolver.GetSoundTarget(Open(std::string("src/") + c.name, c.metadata)), c.target);
    }
    // Without a locale, a name is not taken for a locale archive.
    CacheResolver noLocale(dir_.path() + "/Data/", "patch", "");
    EXPECT_EQ(noLocale.GetSoundTarget(Open("src2/expansion3.PKV")), shared3);
}

TEST(ICacheResolverTest, DefaultsAnswerNone) {
    Vexmoor::Jobs::RefPtr<ICacheResolver> resolver(new ICacheResolver);
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(resolver->ResolveLoosePath("a", buffer, sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(resolver->GetPatchTarget(1), 0u);
    EXPECT_EQ(resolver->GetSoundTarget(1), 0u);
}

class LooseFileResolverTest : public testing::Test {
protected:
    void SetUp() override {
        install_ = dir_.path() + "/T2";
        product_ = new Product("uid");
        product_->ApplyConfiguration(AgentTest::ParseObject(
            R"({"install_dir": ")" + install_ + R"(", "binary_launch_path": "Game.app/Contents/MacOS/Game",
                "catalog_redirect_list": {"Bin/Old.txt": "New/Place.txt", "Abs.txt": ")" +
            install_ +
            R"(/Other/abs.txt", "Out.txt": "/etc/out.txt", "Climb.txt": "../../etc/climb.txt"}})"));
    }
    std::string Resolve(const char* name) {
        LooseFileResolver resolver(product_.get());
        char buffer[1024];
        return resolver.ResolveLoosePath(name, buffer, sizeof buffer);
    }
    Testing::TempFolder dir_;
    std::string install_;
    Vexmoor::Jobs::RefPtr<Product> product_;
};

TEST_F(LooseFileResolverTest, NamesResolveInsideTheInstallFolder) {
    struct Case {
        const char* name;
        std::string path;  // empty: refused
    } cases[] = {
        {"Data\\sub\\a.txt", install_ + "/Data/sub/a.txt"},
        {"bin/old.TXT", install_ + "/New/Place.txt"},  // the override table ignores case
        {"Abs.txt", install_ + "/Other/abs.txt"},
        {"Out.txt", install_ + "/Out.txt"},      // the product refuses a redirect that leaves
        {"Climb.txt", install_ + "/Climb.txt"},  // the install folder
        {"../../etc/passwd", ""},
        {"Data/../../T3/x", ""},
        {"/etc/passwd", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        const std::string path = Resolve(c.name);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(path, c.path);
        if (c.path.empty()) {
            EXPECT_NE(out.find("resolves outside the install folder"), std::string::npos) << out;
        }
    }
}

TEST_F(LooseFileResolverTest, TheLaunchExecutableAnswersTheProductsCheck) {
    bool allow = false;
    int asked = 0;
    product_->AddLaunchBinaryCheck([&](Product&) {
        ++asked;
        return allow;
    });
    const std::string archive = dir_ / "loose.PKV";
    ASSERT_TRUE(Testing::WriteArchive(archive, {{"Game", BytesOf("program")}}));
    uint64_t h = 0;
    ASSERT_TRUE(P::SFileOpenArchive(archive.c_str(), 0, 0, &h));
    P::SFileHandle file = nullptr;
    ASSERT_EQ(P::SFileOpenFileEx(h, "Game", nullptr, 0, &file, nullptr, -1), 1);
    P::SFileCloseArchive(h);
    Vexmoor::Jobs::RefPtr<AutocloseFile> source(new AutocloseFile(file));

    LooseFileResolver resolver(product_.get());
    ExtractJob launch(source.get(), install_ + "/GAME.app/contents/MacOS/game");
    ExtractJob other(source.get(), install_ + "/Game.app/Contents/Resources/x");
    resolver.AttachLaunchCheck(launch);
    resolver.AttachLaunchCheck(other);
    EXPECT_FALSE(other.HasCompletionCheck());
    ASSERT_TRUE(launch.HasCompletionCheck());
    EXPECT_EQ(asked, 0);
    // The program is written, and the product's refusal is the job's answer.
    EXPECT_FALSE(launch.Run());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Testing::ReadBytes(install_ + "/GAME.app/contents/MacOS/game"), BytesOf("program"));
    EXPECT_TRUE(other.Run());
    EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace Agent
