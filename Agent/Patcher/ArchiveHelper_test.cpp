#include "Agent/Patcher/ArchiveHelper.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "Agent/Patcher/testdata/PatcherFixtures.h"
#include "Packages/Pakvane/testdata/PatchFixtures.h"
#include "System/Jobs/Job.h"

namespace Agent {
namespace {

namespace P = Vexmoor::Pakvane;
using Testing::ArchiveEntry;
using Testing::BytesOf;

constexpr int32_t kPiece = 16384;

struct Range {
    int64_t first, last;
};
Range Split(int64_t answer) {
    return {int64_t(int32_t(uint32_t(uint64_t(answer)))), int64_t(int32_t(uint32_t(uint64_t(answer) >> 32)))};
}

// The archive file's pieces 10 to 20 of 16384 bytes: a range names the pieces of its first and
// last byte, and any piece outside the file's own is no answer.
TEST(ArchiveHelperPieces, RangesAsPieces) {
    ArchiveHelper archive("/tmp/none.pkv", 0, 0, false, false);
    archive.SetPieceRange(10, 20, kPiece);
    struct Case {
        const char* name;
        uint64_t offset, length;
        int64_t first, last;  // -1: no answer
    } cases[] = {
        {"inside one piece", 100, 200, 10, 10},
        {"across two pieces", 16000, 1000, 10, 11},
        {"ending exactly on a boundary", 0, kPiece, 10, 10},
        {"starting on a boundary", kPiece, 1, 11, 11},
        {"the whole last piece", uint64_t(kPiece) * 10, kPiece, 20, 20},
        {"an empty range is its first piece", uint64_t(kPiece) * 3 + 5, 0, 13, 13},
        {"ending past the last piece", uint64_t(kPiece) * 10, kPiece + 1, -1, -1},
        {"starting past the last piece", uint64_t(kPiece) * 11, 1, -1, -1},
        {"a length that wraps", 100, ~uint64_t(0), -1, -1},
        {"an offset beyond every piece number", ~uint64_t(0) - 1, 1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t answer = archive.GetPieceRange(c.offset, c.length);
        if (c.first < 0) {
            EXPECT_EQ(answer, -1);
            continue;
        }
        const Range r = Split(answer);
        EXPECT_EQ(r.first, c.first);
        EXPECT_EQ(r.last, c.last);
    }
    ArchiveHelper unset("/tmp/none.pkv", 0, 0, false, false);
    EXPECT_EQ(unset.GetPieceRange(0, 10), -1);
    EXPECT_EQ(unset.GetPieceRange(5, 0), -1);
}

class ArchiveHelperTest : public testing::Test {
protected:
    std::string Make(const std::string& name, const std::vector<ArchiveEntry>& entries) {
        const std::string path = dir_ / name;
        EXPECT_TRUE(Testing::WriteArchive(path, entries)) << name;
        return path;
    }
    struct Walk {
        std::vector<std::string> files, deleted;
        size_t stopAfter = 1000;
    };
    static bool OnFile(ArchiveHelper*, const char* name, void* context) {
        auto* walk = static_cast<Walk*>(context);
        walk->files.push_back(name);
        return walk->files.size() < walk->stopAfter;
    }
    static bool OnDeleted(ArchiveHelper*, const char* name, void* context) {
        static_cast<Walk*>(context)->deleted.push_back(name);
        return true;
    }
    static Walk WalkOnce(ArchiveHelper& archive) {
        Walk walk;
        archive.ForEachName(&OnFile, &OnDeleted, &walk);
        std::sort(walk.files.begin(), walk.files.end());
        return walk;
    }
    Testing::TempFolder dir_;
};

TEST_F(ArchiveHelperTest, WithoutViewsTheWholeArchiveIsWalkedOnce) {
    const std::string path = Make(
        "Data/loose.PKV", {{"a.txt", BytesOf("a")}, {"sub/b.txt", BytesOf("bb")}, {"gone.txt", {}, 0, true}});
    Vexmoor::Jobs::RefPtr<ArchiveHelper> archive(new ArchiveHelper(path, 5, 0, false, false));
    ASSERT_TRUE(archive->Open(true));
    testing::internal::CaptureStdout();
    const Walk first = WalkOnce(*archive);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Opening Enumerator for Archive/View " + path + "#\n"), std::string::npos) << out;
    EXPECT_EQ(first.files, (std::vector<std::string>{"a.txt", "sub\\b.txt"}));
    EXPECT_EQ(first.deleted, (std::vector<std::string>{"gone.txt"}));
    EXPECT_TRUE(WalkOnce(*archive).files.empty());
    P::SFileHandle f = nullptr;
    ASSERT_TRUE(archive->OpenFile("sub/b.txt", 0, &f));
    EXPECT_EQ(P::SFileGetFileSize(f), 2);
    P::SFileCloseFile(f);
    EXPECT_FALSE(archive->OpenFile("missing.txt", 0, &f));
    EXPECT_EQ(f, nullptr);
}

TEST_F(ArchiveHelperTest, ViewsWalkOneAtATimeAndOpenFilesThroughTheirView) {
    const std::string path = Make("Data/patch-1.PKV", {{"base/x.txt", BytesOf("base x")},
                                                       {"base/y.txt", BytesOf("base y")},
                                                       {"enUS/x.txt", BytesOf("localised x")}});
    Vexmoor::Jobs::RefPtr<ArchiveHelper> archive(new ArchiveHelper(path, 7, 2, false, false));
    archive->AddView("base");
    archive->AddView("enUS");
    archive->SetViewPriority("enUS", 99);
    ASSERT_TRUE(archive->Open(true));
    ASSERT_EQ(archive->GetViewHandles().size(), 2u);
    uint32_t priority = 0;
    ASSERT_TRUE(P::SFileGetArchivePriority(archive->GetViewHandles()[0], &priority));
    EXPECT_EQ(priority, 7u);
    ASSERT_TRUE(P::SFileGetArchivePriority(archive->GetViewHandles()[1], &priority));
    EXPECT_EQ(priority, 99u);

    EXPECT_EQ(WalkOnce(*archive).files, (std::vector<std::string>{"x.txt", "y.txt"}));
    P::SFileHandle f = nullptr;
    ASSERT_TRUE(archive->OpenFile("x.txt", 0, &f));
    EXPECT_EQ(P::SFileGetFileSize(f), 6);
    P::SFileCloseFile(f);
    EXPECT_EQ(WalkOnce(*archive).files, (std::vector<std::string>{"x.txt"}));
    ASSERT_TRUE(archive->OpenFile("x.txt", 0, &f));
    EXPECT_EQ(P::SFileGetFileSize(f), 11);
    P::SFileCloseFile(f);
    EXPECT_FALSE(archive->OpenFile("y.txt", 0, &f));  // only in the base view
    EXPECT_TRUE(WalkOnce(*archive).files.empty());
    archive->Close();
    EXPECT_EQ(archive->GetHandle(), 0u);
    EXPECT_TRUE(archive->GetViewHandles().empty());
}

TEST_F(ArchiveHelperTest, AWalkEndsWhenACallbackAnswersFalse) {
    const std::string path =
        Make("Data/three.PKV", {{"1", BytesOf("1")}, {"2", BytesOf("2")}, {"3", BytesOf("3")}});
    ArchiveHelper archive(path, 0, 0, false, false);
    ASSERT_TRUE(archive.Open(false));
    Walk walk;
    walk.stopAfter = 2;
    archive.ForEachName(&OnFile, &OnDeleted, &walk);
    EXPECT_EQ(walk.files.size(), 2u);
}

TEST_F(ArchiveHelperTest, AddingAListedViewKeepsTheCursor) {
    ArchiveHelper archive("/tmp/none.pkv", 0, 0, false, false);
    archive.AddView("base");
    archive.AddView("enUS");
    std::string view;
    ASSERT_TRUE(archive.NextViewName(&view));
    EXPECT_EQ(view, "base");
    archive.AddView("base");
    ASSERT_TRUE(archive.NextViewName(&view));
    EXPECT_EQ(view, "enUS");
    EXPECT_FALSE(archive.NextViewName(&view));
    archive.AddView("deDE");  // a new name starts the walk again
    ASSERT_TRUE(archive.NextViewName(&view));
    EXPECT_EQ(view, "base");
    EXPECT_EQ(archive.GetViewNames(), (std::vector<std::string>{"base", "enUS", "deDE"}));
}

TEST_F(ArchiveHelperTest, AViewThatFailsClosesTheBaseAndFailsTheOpen) {
    const std::string path = Make("Data/viewed.PKV", {{"base/a", BytesOf("a")}});
    const std::string other = Make("Data/filler.PKV", {{"f", BytesOf("f")}});
    uint64_t base = 0;
    ASSERT_TRUE(P::SFileOpenArchive(other.c_str(), 0, 0, &base));
    // Every free archive slot but one is taken, so the view finds none after the base.
    std::vector<uint64_t> fillers;
    for (uint64_t h = 0; P::SFileOpenArchiveView(base, "x", 0, &h);) fillers.push_back(h);
    ASSERT_FALSE(fillers.empty());
    P::SFileCloseArchive(fillers.back());
    fillers.pop_back();

    ArchiveHelper archive(path, 0, 0, false, false);
    archive.AddView("base");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(archive.Open(true));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Patch Application Initialization - Failed to open archive '" + path + "'\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(archive.GetHandle(), 0u);
    EXPECT_EQ(P::SFileFindOpenArchive(path.c_str(), nullptr), 0u);
    // The slot the base took is free again.
    uint64_t again = 0;
    EXPECT_TRUE(P::SFileOpenArchiveView(base, "y", 0, &again));
    P::SFileCloseArchive(again);
    for (uint64_t h : fillers) P::SFileCloseArchive(h);
    P::SFileCloseArchive(base);
    EXPECT_TRUE(archive.Open(true));
}

TEST_F(ArchiveHelperTest, CreateModeOpensCreatesOrReplaces) {
    struct Case {
        const char* name;
        int before;  // 0 nothing, 1 an archive holding "kept", 2 a file that is no archive
        bool kept;
    } cases[] = {{"created in a missing folder", 0, false},
                 {"an archive is opened", 1, true},
                 {"no archive is replaced", 2, false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ / ("Data/Cache/enUS/" + std::to_string(n++) + "/patch-enUS-5.PKV");
        if (c.before == 1) Make(path.substr(dir_.path().size() + 1), {{"kept", BytesOf("k")}});
        if (c.before == 2) Testing::WriteBytes(path, BytesOf("not an archive at all"));
        {
            ArchiveHelper archive(path, 42, 0, false, true);
            archive.AddView("base");  // never opened in create mode
            ASSERT_TRUE(archive.Open(true));
            EXPECT_TRUE(archive.GetViewHandles().empty());
            uint32_t priority = 0;
            ASSERT_TRUE(P::SFileGetArchivePriority(archive.GetHandle(), &priority));
            EXPECT_EQ(priority, 42u);
            EXPECT_EQ(P::SFileHasFile(archive.GetHandle(), "kept", 0, nullptr) != 0, c.kept);
            P::SFileHandle f = nullptr;
            ASSERT_TRUE(P::SFileCreateFile(archive.GetHandle(), "new.wav", 3, 0x200, &f));
            ASSERT_TRUE(P::SFileWriteFile(f, "wav", 3));
            P::SFileCloseFile(f);
        }
        uint64_t h = 0;
        ASSERT_TRUE(P::SFileOpenArchive(path.c_str(), 0, 0, &h));
        EXPECT_NE(P::SFileHasFile(h, "new.wav", 0, nullptr), 0);
        P::SFileCloseArchive(h);
    }
    const P::ArchiveCreateParams params = ArchiveHelper::MakeCreateParams(9);
    EXPECT_EQ(params.priority, 9);
    EXPECT_EQ(params.fileFlags, 0x40Fu);
}

// Runs `body` in a child that has dropped root for the "nobody" user; its answer is the child's
// exit status.
int AsOrdinaryUser(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A file that is no archive, in a folder the user may not change, cannot make room.
TEST_F(ArchiveHelperTest, CreateModeFailsWhenThePathCannotBeCleared) {
    const std::string folder = dir_ / "locked";
    const std::string path = folder + "/patch-base-5.PKV";
    Testing::WriteBytes(path, Testing::BytesOf("not an archive at all"));
    std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(folder, std::filesystem::perms(0555));
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    const int answer = AsOrdinaryUser([&]() {
        ArchiveHelper archive(path, 0, 0, false, true);
        ::close(1);  // the child's log line is not the parent's output
        return archive.Open(true) ? 1 : archive.GetHandle() == 0 ? 0 : 2;
    });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(Testing::ReadBytes(path), Testing::BytesOf("not an archive at all"));
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
}

TEST_F(ArchiveHelperTest, PatchBitsMd5ListsAndRelativeNames) {
    const Testing::Bytes source = PkvFixture::Noise(3000, 4);
    Testing::Bytes target = source;
    target[7] ^= 0xFF;
    const std::string patched =
        Make("Data/Patch-enUS-1234.PKV", {{"data.bin", PkvFixture::DeltaPatch(source, target), 0x00100000}});
    const std::string plain = Make("Data/plain.PKV", {{"data.bin", source}});
    ArchiveHelper p(patched, 0, 0, false, false, (dir_.path() + "/Data").c_str());
    ArchiveHelper q(plain, 0, 0, false, false, "/elsewhere");
    EXPECT_FALSE(p.IsPatchArchive());  // not open
    ASSERT_TRUE(p.Open(false));
    ASSERT_TRUE(q.Open(false));
    EXPECT_TRUE(p.IsPatchArchive());
    EXPECT_FALSE(q.IsPatchArchive());
    EXPECT_EQ(p.GetRelativeName(), "Patch-enUS-1234.PKV");
    EXPECT_EQ(q.GetRelativeName(), "");

    struct Case {
        const char* name;
        bool own;
    } cases[] = {{"Patch-enUS-1234-md5.lst", true},
                 {"patch-ENUS-1234-MD5.LST", true},
                 {"sub/Patch-enUS-1234-md5.lst", false},
                 {"Patch-enUS-1235-md5.lst", false},
                 {"plain-md5.lst", false},
                 {"Patch-enUS-1234.lst", false}};
    for (const Case& c : cases) EXPECT_EQ(p.IsOwnMd5List(c.name), c.own) << c.name;
    EXPECT_TRUE(q.IsOwnMd5List("plain-md5.lst"));
}

TEST(AutocloseFileTest, TheLastReferenceClosesTheFile) {
    Testing::TempFolder dir;
    const std::string path = dir / "a.PKV";
    ASSERT_TRUE(Testing::WriteArchive(path, {{"f", BytesOf("12345")}}));
    uint64_t h = 0;
    ASSERT_TRUE(P::SFileOpenArchive(path.c_str(), 0, 0, &h));
    P::SFileHandle f = nullptr;
    ASSERT_EQ(P::SFileOpenFileEx(h, "f", nullptr, 0, &f, nullptr, -1), 1);
    P::SFileCloseArchive(h);  // the open file keeps the archive
    {
        Vexmoor::Jobs::RefPtr<AutocloseFile> first(new AutocloseFile(f));
        Vexmoor::Jobs::RefPtr<AutocloseFile> second = first;
        first = nullptr;
        EXPECT_EQ(P::SFileGetFileSize(second->GetHandle()), 5);
        EXPECT_NE(P::SFileFindOpenArchive(path.c_str(), nullptr), 0u);
    }
    EXPECT_EQ(P::SFileFindOpenArchive(path.c_str(), nullptr), 0u);
}

}  // namespace
}  // namespace Agent
