// The self-update end to end: a newer setup signed and published on nginx with its streaming
// manifest is streamed into the product setup folder, checked and unpacked there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Bootstrapper/Setup/BootstrapperExceptions.h"
#include "Bootstrapper/Setup/Locator.h"
#include "Bootstrapper/SetupWork/SetupArchive.h"
#include "Bootstrapper/SetupWork/UiController.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "Packages/Streaming/testdata/StreamedSource.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "PatchArchiveMaker.h"
#include "testdata/SetupTestSupport.h"

namespace {

using namespace Bootstrapper;
namespace fs = std::filesystem;

// Runs SetupData's download and unpack steps against a local nginx mirror, with a throwaway key
// standing as the setup key. Publish writes an archive, splits it onto the server and writes a
// manifest beside it; a test then points SetupData at that manifest, calls DownloadSetup and,
// where the download succeeds, ExtractDownloadedSetup. Publish needs the locator that SetUp
// resolved, because the manifest names the download by its place below the service folder. The
// setup key, the extraction hook and the streaming layer are process-wide, so whatever a test
// changes there must be put back before the next one.
class SelfUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here leaves the test body out, but TearDown still runs, so it must cope with a
        // fixture that is only partly set up.
        if (!server_.Available()) GTEST_SKIP() << server_.Reason();
        const auto& key = Vexmoor::PatchFixture::ThrowawayKey();
        SetupData::SetSetupKey(key.modulus, key.exponent);
        bundle_ = scratch_ / "Disc/Tharvex II Setup.app";
        SetupTest::MakeBundle(bundle_, "2.0.0.2040");
        orvalis_ = scratch_ / "Shared/Orvalis";
        locator_ = std::make_unique<Locator>(bundle_);
        locator_->SetOrvalisFolder(orvalis_);
        locator_->SetLocale("enUS");
        locator_->Resolve();
        program_ = Vexmoor::Streaming::Testing::MakeSource(150000, 3);
    }
    void TearDown() override {
        // Empty vectors make SetupKey() fall back to the Agent's key setting, so the throwaway key
        // does not reach other tests.
        SetupData::SetSetupKey({}, {});
        // SetupData's destructor shuts streaming down only after a successful InitializeStreaming;
        // this call also covers tests in which that failed.
        Vexmoor::Streaming::ShutdownStreaming();
    }
    // Signs (or not) an archive holding the new setup application and publishes it.
    void Publish(bool sign) {
        const std::string file = scratch_ / "new/SetupOSX.pkv";
        fs::create_directories(scratch_ / "new");
        ASSERT_TRUE(
            Vexmoor::PatchFixture::WriteArchive(file,
                                                {{"Tharvex II Setup.app\\Contents\\MacOS\\Run", program_},
                                                 {"Tharvex II Setup.app\\Contents\\Info.plist", "<plist/>"}},
                                                sign ? &Vexmoor::PatchFixture::ThrowawayKey() : nullptr));
        archive_ = SetupTest::ReadFile(file);
        Vexmoor::Streaming::Testing::Publish(server_, "SetupOSX.pkv", archive_, 4096, 16384);
        // Streaming is initialised with the service folder as its root, so the name must be
        // relative to it. If it did not lead to GetSetupDownloadPath(), DownloadSetup would find
        // no streamed handle there and throw OpenFileException.
        const std::string relative =
            fs::relative(locator_->GetSetupDownloadPath(), fs::path(orvalis_)).generic_string();
        // The md5size and splitsize here must stay equal to the 4096 and 16384 given to the server
        // above, since they describe the same pieces.
        std::ofstream(scratch_ / "setup.mfil", std::ios::binary)
            << "transport=tr\r\n\tmd5size=4096\r\n\tsplitsize=16384\r\n"
            << "server=mirror\r\n\tlocation=" << server_.Url("/") << "\r\n"
            << "file=" << relative << "\r\n\tname=SetupOSX.pkv\r\n\tsize=" << archive_.size()
            << "\r\n\ttransportitem=tr\r\n";
    }
    std::string Installed() {
        return locator_->GetProductSetupFolder() + "/Tharvex II Setup.app/Contents/MacOS/Run";
    }

    Vexmoor::URL::TestSupport::NginxServer server_;
    SetupTest::ScratchFolder scratch_;
    SetupTest::RecordingLog log_;
    std::string bundle_, orvalis_, program_, archive_;
    std::unique_ptr<Locator> locator_;
};

TEST_F(SelfUpdateTest, SignedSetupIsStreamedCheckedAndUnpacked) {
    Publish(true);
    GuiController* ui = new GuiController();
    {
        // The inner scope destroys data, which keeps a plain pointer to ui, before ui is released.
        SetupData data(locator_.get(), ui, &log_);
        data.manifestUrl = scratch_ / "setup.mfil";
        ASSERT_NO_THROW(data.DownloadSetup()) << log_.All();
        // The last chunk ends at offset == size, so the stage's own fraction is 1.0, which the
        // whole bar shows as 0.05.
        EXPECT_NEAR(ui->GetProgress(), 0.05f, 1e-6) << "the download moves the bar within stage 0";
        data.ExtractDownloadedSetup();
        EXPECT_NEAR(ui->GetProgress(), 0.3f, 1e-6);
    }
    ui->Release();
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing 150000 bytes twice.
    EXPECT_TRUE(SetupTest::ReadFile(Installed()) == program_)
        << "the new setup application is unpacked whole";
    EXPECT_TRUE(log_.lines.empty()) << log_.All();
}

// The hook receives nothing but the name of the point reached, so the path and the new bytes come
// to it through these globals.
std::string g_rewritePath, g_rewriteBytes;
void RewriteAfterVerification(const char* point) {
    // Extraction also reports "file" and "renamed"; acting on "verified" alone puts the rewrite
    // after the signature check and before the first file is unpacked.
    if (std::string(point) != "verified") return;
    // In place, the same file: as the user whose folder holds the download could change it.
    std::ofstream(g_rewritePath, std::ios::binary | std::ios::in | std::ios::trunc) << g_rewriteBytes;
}

TEST_F(SelfUpdateTest, ARewriteOfTheDownloadAfterItsCheckIsNotUnpacked) {
    Publish(true);
    SetupData data(locator_.get(), nullptr, &log_);
    data.manifestUrl = scratch_ / "setup.mfil";
    ASSERT_NO_THROW(data.DownloadSetup()) << log_.All();
    // The same archive with another program of the same size in it.
    std::string planted = program_;
    // XOR with a nonzero value changes every byte and keeps the length, for example 0x00 becomes
    // 0x5a.
    for (char& c : planted) c = char(c ^ 0x5a);
    const std::string file = scratch_ / "planted.pkv";
    // Signed with the accepted key, so a signature check could not tell the two archives apart;
    // the unpacked program alone shows which one was used.
    ASSERT_TRUE(
        Vexmoor::PatchFixture::WriteArchive(file,
                                            {{"Tharvex II Setup.app\\Contents\\MacOS\\Run", planted},
                                             {"Tharvex II Setup.app\\Contents\\Info.plist", "<plist/>"}},
                                            &Vexmoor::PatchFixture::ThrowawayKey()));
    g_rewritePath = locator_->GetSetupDownloadPath();
    g_rewriteBytes = SetupTest::ReadFile(file);
    SetExtractionHook(&RewriteAfterVerification);
    // A non-fatal check, so the hook is cleared below even when extraction throws.
    EXPECT_NO_THROW(data.ExtractDownloadedSetup()) << log_.All();
    SetExtractionHook(nullptr);
    // Without this the next check would also pass if the hook had never run.
    EXPECT_EQ(SetupTest::ReadFile(g_rewritePath), g_rewriteBytes) << "the rewrite took place";
    EXPECT_TRUE(SetupTest::ReadFile(Installed()) == program_) << "only the checked bytes are unpacked";
}

TEST_F(SelfUpdateTest, SetupNotSignedWithTheSetupKeyIsNotUnpacked) {
    struct Case {
        const char* name;
        bool sign;
        bool otherKey;
    };
    // The altered key stays set once its case has run, so that case comes last; the unsigned one
    // runs with the right key.
    const Case cases[] = {{"unsigned", false, false}, {"signed with another key", true, true}};
    for (const Case& c : cases) {
        Vexmoor::Streaming::ShutdownStreaming();
        // Clears the folder so that the last check of each case sees only what that case unpacked.
        fs::remove_all(locator_->GetProductSetupFolder());
        Publish(c.sign);
        if (c.otherKey) {
            std::vector<uint8_t> modulus = Vexmoor::PatchFixture::ThrowawayKey().modulus;
            // One flipped bit makes the expected key differ from the one that signed the archive.
            modulus[7] ^= 0x40;
            SetupData::SetSetupKey(modulus, Vexmoor::PatchFixture::ThrowawayKey().exponent);
        }
        SetupData data(locator_.get(), nullptr, &log_);
        data.manifestUrl = scratch_ / "setup.mfil";
        // Outside the try block because the download itself must succeed: the signature is first
        // looked at during extraction.
        data.DownloadSetup();
        try {
            data.ExtractDownloadedSetup();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const BootstrapperException& e) {
            EXPECT_EQ(e.GetCode(), 6) << c.name << ": Err_Download";
        }
        EXPECT_FALSE(fs::exists(locator_->GetProductSetupFolder() + "/Tharvex II Setup.app")) << c.name;
    }
}

TEST_F(SelfUpdateTest, MirrorGoneHalfwayIsADownloadError) {
    Publish(true);
    // Only the first pieces remain on the mirror.
    for (int n = 4; n < 40; ++n)
        std::remove(server_.DocumentPath("SetupOSX.pkv." + std::to_string(n)).c_str());
    // With the whole file gone too, the removed pieces cannot be served from it.
    std::remove(server_.DocumentPath("SetupOSX.pkv").c_str());
    SetupData data(locator_.get(), nullptr, &log_);
    data.manifestUrl = scratch_ / "setup.mfil";
    EXPECT_THROW(data.DownloadSetup(), DownloadFailedException);
    // A failed start of streaming throws the same exception type; this text shows that the failure
    // came while fetching a range.
    EXPECT_TRUE(log_.Has("Failed to download replacement Setup executable.")) << log_.All();
}

TEST_F(SelfUpdateTest, NoManifestIsADownloadError) {
    SetupData data(locator_.get(), nullptr, &log_);
    data.manifestUrl = scratch_ / "missing.mfil";
    EXPECT_THROW(data.DownloadSetup(), DownloadFailedException);
    EXPECT_TRUE(log_.Has("Failed to initialize streaming from " + data.manifestUrl + ".")) << log_.All();
}

}  // namespace
