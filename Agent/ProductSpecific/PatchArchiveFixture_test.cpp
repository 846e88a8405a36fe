// The publisher's patch archives read back as the patcher reads them: the signature verifies with
// the throwaway key, "patch.cmd" through the options reader, the lists through the list readers,
// and every record turns the file of version N into the file of version N+1.
#include <gtest/gtest.h>

#include <set>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Jobs/PatchRecordApply.h"
#include "Agent/ProductSpecific/PatchOptions.h"
#include "Agent/ProductSpecific/PatcherTestSupport.h"
#include "Packages/Pakvane/SFileAuthenticate.h"
#include "Packages/URL/DownloadURL.h"
#include "Packages/Util/Patch/Patch.h"
#include "PatchArchiveMaker.h"
#include "PatchMirror.h"

namespace {

namespace pf = Vexmoor::PatchFixture;
using patcher_test::CountedPatcher;
using patcher_test::OpenArchive;
using patcher_test::PatcherTest;

// The body of a GET, on the calling thread.
class Fetch : public Vexmoor::URL::DownloadCallback {
public:
    // Makes DownloadURL finish the transfer before it returns, so the test can read body and
    // result right after the call without waiting.
    bool IsSynchronous() override { return true; }
    // Data may arrive in several pieces, so each is appended; returning true lets the download go
    // on.
    bool OnData(const uint8_t* bytes, int32_t length) override {
        body.append(reinterpret_cast<const char*>(bytes), size_t(length));
        return true;
    }
    void OnComplete(Vexmoor::URL::DownloadResult r) override { result = r; }
    std::string body;
    // Starts as Failed, so a download that never reports completion cannot look like a success.
    Vexmoor::URL::DownloadResult result = Vexmoor::URL::DownloadResult::Failed;
};

// Needs both the call to succeed and the result to be SIGNATURE_OK, because the call returning
// true does not alone say that the signature matched. The text is part of what is verified, so a
// different one must fail.
bool Authentic(uint64_t archive, const pf::SigningKey& key, const char* text = pf::kSignedText) {
    uint32_t result = 0;
    return Vexmoor::Pakvane::SFileAuthenticateArchiveEx(archive, &result, key.modulus.data(),
                                                        uint32_t(key.modulus.size()), key.exponent.data(),
                                                        uint32_t(key.exponent.size()), text) &&
           result == Vexmoor::Pakvane::SFILE_AUTH_SIGNATURE_OK;
}

// Finds a file by its exact name in the made archive. The pointer leads into that archive and is
// valid only as long as it lives; null means no such file.
const std::string* FileOf(const pf::PatchArchive& archive, const std::string& name) {
    for (const auto& [file, bytes] : archive.files)
        if (file == name) return &bytes;
    return nullptr;
}

class PatchArchiveFixtureTest : public PatcherTest {
protected:
    // Everything one read of a patch archive yields, with the statuses of the three readers merged
    // into one.
    struct Read {
        PatchOptions options;
        PatchMap map;
        HardDiskFileList hardDisk;
        BaseVersionNames baseNames;
        BaseVersionNames deleteSet;
        InstallerStatus status;
    };

    // Writes the archive, opens it and reads it as the driver does.
    void ReadBack(CountedPatcher& patcher, const pf::PatchArchive& made, Read& read) {
        // The options reader below gets the folder, the open handle and the name of the command
        // file, so the archive is written and opened first.
        const std::string path = dir.File("patch.pkv");
        ASSERT_TRUE(pf::WriteArchive(path, made.files));
        OpenArchive archive(path);
        ASSERT_NE(archive.handle(), 0u);
        EXPECT_TRUE(Authentic(archive.handle(), pf::ThrowawayKey()));
        read.status.MergeIfWorse(
            patcher.ReadPatchOptions(dir.Path() + "/", archive.handle(), read.options, "patch.cmd"));
        // Lives only until this method returns, while the entries in read.map outlive it.
        const OpenedPatchArchive opened{archive.handle()};
        read.status.MergeIfWorse(patcher.ReadListFiles(0, read.map, read.hardDisk, read.baseNames, opened));
        read.status.MergeIfWorse(patcher.ReadDeleteList(read.deleteSet));
        // The readers keep a pointer to the opened archive; it ends here.
        for (auto& [key, entry] : read.map) entry.patchArchive = nullptr;
    }
};

}  // namespace

TEST_F(PatchArchiveFixtureTest, TheSignatureCoversTheArchiveAndItsText) {
    const pf::Versions versions = pf::MakeVersions({});
    const pf::PatchArchive made = pf::MakePatchArchive(versions, {});
    const std::string path = dir.File("signed.pkv");
    ASSERT_TRUE(pf::WriteArchive(path, made.files));
    const pf::SigningKey& key = pf::ThrowawayKey();
    // 512 characters, a separator, 8 more, a slash and the 7 of "ARCHIVE" make 529. Position 513
    // is the first one after the separator.
    EXPECT_EQ(key.KeyText().size(), 512u + 1 + 8 + 1 + 7);
    EXPECT_EQ(key.KeyText().substr(513), "01000100/ARCHIVE");
    {
        OpenArchive archive(path);
        EXPECT_TRUE(Authentic(archive.handle(), key));
        EXPECT_FALSE(Authentic(archive.handle(), key, "OTHER"));
    }
    // A byte of the archive changed, and the archive cut short: neither verifies.
    std::string bytes = installer_test::ReadFile(path);
    std::string flipped = bytes;
    // Flips a single bit a third of the way in; the file keeps its size, so only its content can
    // give it away.
    flipped[flipped.size() / 3] ^= 0x01;
    installer_test::WriteFile(dir.File("flipped.pkv"), flipped);
    installer_test::WriteFile(dir.File("cut.pkv"), bytes.substr(0, bytes.size() - 100));
    for (const char* name : {"flipped.pkv", "cut.pkv"}) {
        SCOPED_TRACE(name);
        uint64_t archive = 0;
        // Damage may already keep the archive from opening, which is as good a refusal as a failed
        // signature. If it does open, the check must fail, and the handle is closed by hand.
        if (!Vexmoor::Pakvane::SFileOpenArchive(dir.File(name).c_str(), 1000, 0, &archive)) continue;
        EXPECT_FALSE(Authentic(archive, key));
        Vexmoor::Pakvane::SFileCloseArchive(archive);
    }
}

TEST_F(PatchArchiveFixtureTest, LooseFilesReadBackAsOnDiskEntriesAndTheRemovedOnesAsDeletions) {
    const pf::Versions versions = pf::MakeVersions({});
    // The made versions must differ, or the patch would have nothing to show.
    ASSERT_NE(versions.before, versions.after);
    pf::PatchArchiveSpec spec;
    // The first value holds spaces and an ampersand, to show that the options reader takes the
    // rest of the line as it stands.
    spec.options = {"PatchVersion Patch 1.0.1 & more", "TargetVersion 1.0.1", "SourceVersion 1.0.0"};
    const pf::PatchArchive made = pf::MakePatchArchive(versions, spec);
    // 8 changed and 4 added files make the 12 entries expected in the map below; the 3 removed
    // ones belong in the delete list instead.
    EXPECT_EQ(made.changed.size(), 8u);
    EXPECT_EQ(made.added.size(), 4u);
    EXPECT_EQ(made.removed.size(), 3u);

    CountedPatcher patcher(0);
    Read read;
    // An ASSERT inside ReadBack only leaves that method, so this wrapper is needed to end the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(ReadBack(patcher, made, read));
    // Notes are accepted; anything more severe than a note fails the test.
    ASSERT_LE(read.status.Severity(), kSeverityNote) << read.status.Message();
    EXPECT_EQ(read.options.patchVersion, "Patch 1.0.1 & more");
    EXPECT_EQ(patcher.targetVersion, "1.0.1");
    EXPECT_EQ(patcher.sourceVersion, "1.0.0");

    std::set<std::string> patched(made.changed.begin(), made.changed.end());
    patched.insert(made.added.begin(), made.added.end());
    ASSERT_EQ(read.map.size(), patched.size());
    for (const std::string& path : patched) {
        SCOPED_TRACE(path);
        const auto [first, last] = read.map.equal_range(path);
        // Exactly one entry per path, so no file is patched twice.
        ASSERT_EQ(std::distance(first, last), 1);
        const PatchEntry& entry = first->second;
        EXPECT_EQ(entry.Group(), "base");
        EXPECT_TRUE(entry.onDisk);
        EXPECT_FALSE(entry.deleteMarker || entry.fromBaseArchive || entry.noBackup);
        EXPECT_EQ(entry.source, path);
        EXPECT_EQ(entry.altSource, path);
        EXPECT_TRUE(entry.view.empty());
        const std::string& record = made.recordOf.at(path);
        // The reader stores the record's path in POSIX form, so the maker's name is converted
        // before comparing.
        EXPECT_EQ(entry.patchFile, InstallerUtil::ToPosixPath(record));
        // The size comes from the record in the open archive.
        EXPECT_EQ(entry.size, FileOf(made, record)->size());
    }
    EXPECT_EQ(read.hardDisk.size(), patched.size());
    std::set<std::string> deleted;
    // The delete list holds paths in the installer's form, while the maker lists them in POSIX
    // form.
    for (const std::string& line : read.deleteSet) deleted.insert(InstallerUtil::ToPosixPath(line));
    EXPECT_EQ(deleted, std::set<std::string>(made.removed.begin(), made.removed.end()));
}

// Covers files that live inside the game's archives. A removed loose file goes to the delete list,
// but a removed archive file has no file on disk to delete and becomes a map entry with a delete
// marker.
TEST_F(PatchArchiveFixtureTest, ArchiveContentReadsBackInItsLanguageWithDeleteMarkers) {
    pf::TreeSpec tree;
    tree.folder = "Data_M3/PC/";
    const pf::Versions versions = pf::MakeVersions(tree);
    pf::PatchArchiveSpec spec;
    spec.group = "enUS";
    // Loose files are those outside the data folder's "Data" sub-folder.
    spec.isLoose = [](const std::string& path) { return path.find("/Data/") == std::string::npos; };
    const pf::PatchArchive made = pf::MakePatchArchive(versions, spec);

    CountedPatcher patcher(0);
    Read read;
    ASSERT_NO_FATAL_FAILURE(ReadBack(patcher, made, read));
    ASSERT_LE(read.status.Severity(), kSeverityNote) << read.status.Message();
    size_t content = 0, markers = 0;
    for (const auto& [key, entry] : read.map) {
        SCOPED_TRACE(key);
        EXPECT_EQ(entry.Group(), "enUS");
        // The reader's onDisk flag has to agree with the rule the maker used to sort the files.
        EXPECT_EQ(entry.onDisk, spec.isLoose(key));
        if (entry.deleteMarker) {
            ++markers;
            // A marker is right only for a path that the new version no longer has.
            EXPECT_FALSE(versions.after.count(key));
        } else if (!entry.onDisk) {
            ++content;
        }
    }
    size_t removedContent = 0;
    // The negated bool adds 1 for each removed file that is archive content and 0 for a loose one.
    for (const std::string& path : made.removed) removedContent += !spec.isLoose(path);
    EXPECT_EQ(markers, removedContent);
    // Markers and delete lines together account for each removed file once.
    EXPECT_EQ(read.deleteSet.size(), made.removed.size() - removedContent);
    // Guards against a tree without archive content, with which the checks above would prove
    // nothing about it.
    EXPECT_GT(content, 0u);
}

// Every record the maker writes turns version N's file into version N+1's.
TEST_F(PatchArchiveFixtureTest, EveryRecordMakesTheNextVersionOfItsFile) {
    // Runs the same check twice: once with differences where an old file exists, and once with
    // whole copies throughout.
    for (bool copyEverything : {false, true}) {
        SCOPED_TRACE(copyEverything ? "copy records" : "differences");
        const pf::Versions versions = pf::MakeVersions({7, 30, 20000, 12, 2, 3, ""});
        pf::PatchArchiveSpec spec;
        spec.copyEverything = copyEverything;
        const pf::PatchArchive made = pf::MakePatchArchive(versions, spec);
        for (const auto& [path, name] : made.recordOf) {
            SCOPED_TRACE(path);
            const std::string& record = *FileOf(made, name);
            const auto old = versions.before.find(path);
            // A path absent from the old version is an added file and starts from an empty source.
            const std::string source = old == versions.before.end() ? std::string() : old->second;
            const std::string& target = versions.after.at(path);
            std::unique_ptr<Vexmoor::Patch::Patch> patch(Vexmoor::Patch::ParsePatchBuffer(
                reinterpret_cast<const uint8_t*>(record.data()), uint32_t(record.size())));
            ASSERT_NE(patch, nullptr);
            const bool copy = patch->GetTransformType() == Vexmoor::Patch::kTransformCopy;
            // An added file has nothing to be compared with, so its record is a copy in both runs.
            EXPECT_EQ(copy, copyEverything || old == versions.before.end());
            // The quick check on the raw record must agree with the parsed one: a source is needed
            // exactly when the record is not a copy.
            EXPECT_EQ(PTCRecordNeedsSource(reinterpret_cast<const uint8_t*>(record.data()),
                                           uint32_t(record.size())),
                      !copy);
            // Applied as the installer applies a record: a "COPY" record carries the file itself.
            std::vector<uint8_t> made;
            // A copy record gets a null source of length 0, which proves that it is complete
            // without the old file.
            const InstallerStatus applied = OrvlUpdate::PTCApply(
                path.c_str(), copy ? nullptr : reinterpret_cast<const uint8_t*>(source.data()),
                copy ? 0 : uint32_t(source.size()), reinterpret_cast<const uint8_t*>(record.data()),
                uint32_t(record.size()), made);
            ASSERT_LE(applied.Severity(), kSeverityNote) << applied.Message();
            const std::string out(made.begin(), made.end());
            // Compared as a bool so that a mismatch does not print the binary contents of both
            // files.
            EXPECT_TRUE(out == target);
        }
    }
}

// What the patch server hands out is the signed archive as written.
TEST_F(PatchArchiveFixtureTest, TheMirrorServesTheSignedArchive) {
    pf::PatchMirror mirror;
    // Without a usable mirror the test is skipped with the mirror's reason instead of failing.
    if (!mirror.Available()) GTEST_SKIP() << mirror.Reason();
    const pf::PatchArchive made = pf::MakePatchArchive(pf::MakeVersions({}), {});
    const std::string path = dir.File("served.pkv");
    ASSERT_TRUE(pf::WriteArchive(path, made.files));
    const std::string bytes = installer_test::ReadFile(path);
    const std::string url = mirror.Publish("Launcher-1.0.0.5-1.0.0.6.pkv", bytes);
    Fetch fetch;
    // The callback is synchronous, so body and result are final when this returns.
    EXPECT_TRUE(Vexmoor::URL::DownloadURL(url.c_str(), &fetch));
    EXPECT_EQ(fetch.result, Vexmoor::URL::DownloadResult::Success);
    installer_test::WriteFile(dir.File("fetched.pkv"), fetch.body);
    // Byte equality comes first, so a later signature failure cannot be blamed on the transfer.
    ASSERT_TRUE(fetch.body == bytes);
    // The fetched copy is opened from its own file, so the signature is checked on what was
    // downloaded and not on the original.
    OpenArchive archive(dir.File("fetched.pkv"));
    EXPECT_TRUE(Authentic(archive.handle(), pf::ThrowawayKey()));
}
