// The archive scope and "must_exist", on archives written with the archive
// library and read back through it.
#include "Agent/AgentInstaller/Source/Operations/ArchiveOperations.h"

#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileAuthenticate.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/WordArrayMath.h"
#include "System/Hash/SHA1.h"

using namespace script_test;
using namespace Vexmoor::Pakvane;
using InstallerUtil::FormatLocalized;

namespace {

namespace WM = Vexmoor::Util::WordMath;

// Raw number bytes, in the form the signing and key calls below take them. The modulus has a fixed
// width, while the two exponents are stored by a call that is given no width.
struct Key {
    std::vector<uint8_t> modulus, exponent, privateExponent;
};

// A throwaway key pair for the tests: two primes of `bits / 2` bits.
const Key& TestKey() {
    // Built once, on the first call, and shared from then on. The signatures made by `Sign` and
    // the key texts put into scripts must come from the same pair, or no check could pass.
    static const Key key = [] {
        const uint32_t bits = 512;
        WM::Number state, e, p, q, n, phi, d, start, bound, one, pm, qm;
        // The random state starts from constants and is carried from one draw to the next. Setting
        // it again before the second draw would start the search for q where the search for p
        // began.
        state.words = {0x2468ACE0u, 0x13579BDFu};
        WM::SetWord(&e, 65537);
        WM::SetOne(&one);
        // With 512 bits the bound is 2 to the power 256, so each prime gets half the length of the
        // modulus.
        WM::SetPowerOfTwo(&bound, bits / 2);
        WM::Random(&start, bound, &state);
        // The exponent is handed to the prime search because it needs an inverse modulo (p - 1)(q
        // - 1), and that exists only if it shares no factor with p - 1 or q - 1.
        WM::MakePrime(&p, start, bits / 2, e);
        WM::Random(&start, bound, &state);
        WM::MakePrime(&q, start, bits / 2, e);
        WM::Mul(&n, p, q);
        WM::Sub(&pm, p, one);
        WM::Sub(&qm, q, one);
        WM::Mul(&phi, pm, qm);
        Key k;
        EXPECT_TRUE(WM::ModInverse(&d, e, phi));
        // The modulus is padded to the full 64 bytes (512 / 8), so its length does not depend on
        // the value of its leading digits.
        k.modulus.resize(bits / 8);
        EXPECT_TRUE(WM::ToBytesPadded(n, k.modulus.data(), k.modulus.size()));
        WM::ToBytes(e, &k.exponent);
        WM::ToBytes(d, &k.privateExponent);
        return k;
    }();
    return key;
}

// Turns key bytes into the hex text that a "signature" attribute carries. The view only borrows
// the vector's memory, for the length of the call.
std::string Hex(const std::vector<uint8_t>& bytes) {
    return InstallerUtil::HexEncode(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Loads a small script, then runs its operations one at a time by index and looks at the shared
// installer state after each. That state is global, so whatever a test leaves in it has to be
// cleared before the next one.
class ArchiveOperationsTest : public ScriptTest {
protected:
    // Some tests end with an archive still on a stack, for example when nothing pops what they
    // pushed. The state is reset here, while `dir` still exists, since members are destroyed only
    // after TearDown has returned.
    void TearDown() override {
        GetInstallerState().Reset();
        ScriptTest::TearDown();
    }

    // An archive with the given files, written by the archive library.
    std::string MakeArchive(const std::string& name, const std::vector<std::string>& files) {
        const std::string path = dir.File(name);
        uint64_t archive = 0;
        // The checks in this helper are EXPECT because it returns a value: a failing ASSERT does a
        // plain `return;`, which compiles only in a void function.
        EXPECT_TRUE(SFileCreateArchiveOnPath(path.c_str(), 0, 0, &archive, nullptr));
        for (const std::string& file : files) {
            SFileHandle handle = nullptr;
            // The content follows from the name, so "a.txt" holds the 13 bytes "data of a.txt".
            // The size is declared when the file is created and has to match what is then written.
            const std::string data = "data of " + file;
            EXPECT_TRUE(SFileCreateFile(archive, file.c_str(), uint32_t(data.size()), 0, &handle)) << file;
            EXPECT_TRUE(SFileWriteFile(handle, data.data(), uint32_t(data.size())));
            SFileCloseFile(handle);
        }
        // Closed before the path is handed out, because `Sign` and the operations under test read
        // the finished file from disk.
        EXPECT_TRUE(SFileCloseArchive(archive));
        return path;
    }

    // Appends a signature block made with the test key over the archive and the text.
    void Sign(const std::string& path, const std::string& text) {
        // The digest runs over the whole archive first and the text second. The text is not stored
        // by this helper, so a script has to supply the same one in its "signature" attribute for
        // the check to pass.
        const std::string bytes = installer_test::ReadFile(path);
        SHA1Context context;
        SHA1Init(&context);
        SHA1Update(&context, bytes.data(), bytes.size());
        SHA1Update(&context, text.data(), text.size());
        uint8_t digest[20];
        SHA1Final(digest, &context);
        const Key& k = TestKey();
        std::vector<uint8_t> block;
        // A failure here leaves only this helper, not the calling test, and the archive then stays
        // unsigned.
        ASSERT_TRUE(CreateSignature(digest, k.modulus.data(), uint32_t(k.modulus.size()),
                                    k.privateExponent.data(), uint32_t(k.privateExponent.size()), &block));
        // The block goes behind the bytes that were hashed, so it is not part of its own digest.
        // Calling this twice on a file would make the second digest cover the first block.
        installer_test::WriteFile(path, bytes + std::string(block.begin(), block.end()));
    }

    // The script is cleared first, so tests can load in a loop and index 0 is each time the first
    // operation of the latest text. The installer state is not touched: symbols, paths and pushed
    // archives stay as they were.
    InstallerStatus Load(const std::string& xml) {
        script.Clear();
        return LoadInstallScriptFromMemory(xml.data(), xml.size(), script);
    }

    OpenArchive* Opener(size_t index) {
        // The bounds test uses the same offset of 2 as `Op`, so a script that came out too short
        // is reported with its class names instead of being read past its end.
        OpenArchive* opener = index + 2 < script.Size() ? dynamic_cast<OpenArchive*>(Op(index)) : nullptr;
        EXPECT_NE(opener, nullptr) << testing::PrintToString(ClassNames(script));
        // A stand-by object lets the test go on without a null pointer. It has the default origin
        // and channel 0, so later comparisons may even match, but the failure is already recorded.
        static OpenArchive none;
        return opener ? opener : &none;
    }

    // Declared before `script` and therefore destroyed after it, so the folder outlives the
    // operations that refer to files in it.
    installer_test::TempDir dir;
    // The operations between the script's own header and trailer.
    FileOperation* Op(size_t index) { return script.At(index + 2); }
    // Elements become a flat list in which an archive takes two places, its opener and its end
    // tag. Two archives side by side are open 0, close 1, open 2, close 3; one nested in the other
    // gives open 0, open 1, close 2, close 3.
    InstallScript script;
};

TEST_F(ArchiveOperationsTest, AttributesOfTheArchiveElement) {
    // Attribute values may name symbols in braces: "{Channel}" must arrive at the setter as "3".
    GetSymbols().Set("Channel", "3");
    struct Case {
        const char* attributes;
        int32_t origin;
        int32_t channel;
    };
    // "disc" and "source" mean the same origin. "input" and "channel" set the same number and the
    // later one wins: channel 2 followed by input 6 gives 6, while input 6 followed by channel 1
    // gives 1.
    const Case cases[] = {
        {"path=\"a\" origin=\"disc\"", OpenArchive::kOriginSource, 0},
        {"path=\"a\" origin=\"source\"", OpenArchive::kOriginSource, 0},
        {"path=\"a\" origin=\"target\" channel=\"{Channel}\"", OpenArchive::kOriginTarget, 3},
        {"path=\"a\" origin=\"installer\" input=\"5\"", OpenArchive::kOriginInstaller, 5},
        {"path=\"a\" origin=\"bundle\" channel=\"2\" input=\"6\"", OpenArchive::kOriginBundle, 6},
        {"path=\"a\" origin=\"root\" input=\"6\" channel=\"1\"", OpenArchive::kOriginRoot, 1},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(
            Load(std::string("<install><archive ") + c.attributes + "></archive></install>").IsFailure())
            << c.attributes;
        EXPECT_EQ(Opener(0)->Origin(), c.origin) << c.attributes;
        EXPECT_EQ(Opener(0)->Channel(), c.channel) << c.attributes;
    }
    // Origin names are case sensitive, and an unknown one already fails the load, before any
    // validation. The message is searched for as a part, so the loader may add text around it.
    const InstallerStatus unknown = Load("<install><archive path=\"a\" origin=\"Disc\"></archive></install>");
    EXPECT_EQ(unknown.Severity(), kSeverityError);
    EXPECT_NE(
        unknown.Message().find("Unrecognized origin \"Disc\". ContactTechSupport (OpenArchive::SetOrigin)"),
        std::string::npos);
}

TEST_F(ArchiveOperationsTest, ValidationChecksPathAndChannel) {
    struct Case {
        const char* attributes;
        const char* message;
    };
    // Channels 0 to 7 are valid, so 7 and 8 test the upper edge and -1 the lower one. Numbers out
    // of range still load; it is `Validate` that turns them down.
    const Case cases[] = {
        {"path=\"a\" channel=\"7\"", ""},
        {"channel=\"0\"", "Path left unspecified. ContactTechSupport (OpenArchive::Validate)"},
        {"path=\"a\" channel=\"8\"", "Invalid channel 8. ContactTechSupport (OpenArchive::Validate)"},
        {"path=\"a\" input=\"-1\"", "Invalid channel -1. ContactTechSupport (OpenArchive::Validate)"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(
            Load(std::string("<install><archive ") + c.attributes + "></archive></install>").IsFailure());
        const InstallerStatus status = Op(0)->Validate();
        EXPECT_EQ(status.Message(), c.message) << c.attributes;
        // An empty expected message stands for success, so one column gives both the text and the
        // severity.
        EXPECT_EQ(status.Severity(), *c.message ? kSeverityError : kSeverityOk);
        EXPECT_EQ(GetInstallerState().TopStackIndex(), -1);  // validation opens nothing
    }
}

TEST_F(ArchiveOperationsTest, DiscAndSourceOriginsOpenTheSameArchive) {
    MakeArchive("Data.pkv", {"a.txt"});
    // This test ends the source path with a backslash where others use a slash. The archive name
    // read back below must still equal the plain path from `dir`.
    GetInstallerState().sourcePath = dir.Path() + "\\";
    for (const char* origin : {"disc", "source"}) {
        ASSERT_FALSE(Load(std::string("<install><archive path=\"Data.pkv\" origin=\"") + origin +
                          "\" channel=\"1\"></archive></install>")
                         .IsFailure());
        ASSERT_EQ(Op(0)->Execute().Severity(), kSeverityOk) << origin;
        ASSERT_EQ(GetInstallerState().StackSize(1), 1u);
        char name[1024] = {};
        ASSERT_TRUE(SFileGetArchiveName(GetInstallerState().TopArchive()->handle, name, sizeof name));
        EXPECT_EQ(std::string(name), dir.File("Data.pkv")) << origin;
        EXPECT_EQ(Op(1)->Execute().Severity(), kSeverityOk);
        EXPECT_EQ(GetInstallerState().StackSize(1), 0u);
    }
}

TEST_F(ArchiveOperationsTest, MissingArchivesFailUnlessOptional) {
    GetInstallerState().sourcePath = dir.Path() + "/";
    // The first opener is operation 0 and the optional one is operation 2. Operation 1, the first
    // end tag, is not run, because the failed open leaves nothing for it to pop.
    ASSERT_FALSE(Load("<install><archive path=\"Gone.pkv\"></archive>"
                      "<archive path=\"Gone.pkv\" optional=\"1\"></archive></install>")
                     .IsFailure());
    const InstallerStatus missing = Op(0)->Execute();
    EXPECT_EQ(missing.Severity(), kSeverityError);
    EXPECT_EQ(missing.Code(), kCodeFileFailure);
    EXPECT_EQ(missing.Message(),
              FormatLocalized("{File%sNotFound} {ContactTechSupport} (OpenArchive::Execute)",
                              dir.File("Gone.pkv")));
    EXPECT_EQ(GetInstallerState().TopStackIndex(), -1);

    // The optional archive is just as absent, but an entry with handle 0 is pushed for it. Without
    // that entry the end tag would find an empty stack and fail the install.
    EXPECT_EQ(Op(2)->Execute().Severity(), kSeverityOk);
    ASSERT_NE(GetInstallerState().TopArchive(), nullptr);
    EXPECT_EQ(GetInstallerState().TopArchive()->handle, 0u);  // an empty entry for the end tag
    EXPECT_EQ(Op(3)->Execute().Severity(), kSeverityOk);

    // A file that is not an archive.
    installer_test::WriteFile(dir.File("Junk.pkv"), std::string(600, 'j'));
    ASSERT_FALSE(Load("<install><archive path=\"Junk.pkv\"></archive></install>").IsFailure());
    const InstallerStatus junk = Op(0)->Execute();
    EXPECT_EQ(junk.Severity(), kSeverityError);
    EXPECT_EQ(junk.Code(), kCodeFileFailure);
    EXPECT_NE(junk.Message().find("(OpenArchive::Execute)"), std::string::npos);
}

TEST_F(ArchiveOperationsTest, ATargetArchiveIsOptionalOnlyWhilePreloading) {
    GetInstallerState().targetPath = dir.Path() + "/";
    ASSERT_FALSE(
        Load("<install><archive path=\"Later.pkv\" origin=\"target\"></archive></install>").IsFailure());
    EXPECT_EQ(Op(0)->Preload().Severity(), kSeverityOk);
    EXPECT_EQ(Op(1)->Preload().Severity(), kSeverityOk);
    // The same object now fails on the same absent file, so the leniency of `Preload` must not be
    // stored as a lasting change to the operation.
    EXPECT_EQ(Op(0)->Execute().Severity(), kSeverityError);
}

TEST_F(ArchiveOperationsTest, SignaturesWithTheGivenKey) {
    const Key& k = TestKey();
    const std::string path = MakeArchive("Signed.pkv", {"a.txt"});
    Sign(path, "salt");
    const std::string damaged = MakeArchive("Damaged.pkv", {"a.txt"});
    Sign(damaged, "salt");
    std::string bytes = installer_test::ReadFile(damaged);
    // Flips bits in one byte near the end of the file, where `Sign` put its block. XOR with a
    // nonzero value is certain to change the byte, and the file keeps its size.
    bytes[bytes.size() - 20] ^= 0x55;
    installer_test::WriteFile(damaged, bytes);

    GetInstallerState().sourcePath = dir.Path() + "/";
    // The attribute holds the modulus and the exponent in hex and then the signed text, parted by
    // slashes. The last part must equal the text given to `Sign`.
    GetSymbols().Set("Key", (Hex(k.modulus) + "/" + Hex(k.exponent) + "/salt").c_str());
    ASSERT_FALSE(Load("<install><archive path=\"Signed.pkv\" signature=\"{Key}\"></archive>"
                      "<archive path=\"Damaged.pkv\" signature=\"{Key}\" channel=\"4\"></archive></install>")
                     .IsFailure());
    ASSERT_TRUE(Opener(0)->ChecksSignature());
    EXPECT_EQ(Op(0)->Execute().Severity(), kSeverityOk);
    EXPECT_FALSE(Opener(0)->ChecksSignature());  // checked once
    EXPECT_NE(GetInstallerState().TopArchive()->handle, 0u);
    EXPECT_EQ(Op(1)->Execute().Severity(), kSeverityOk);

    const std::string corrupt = FormatLocalized("{File%sIsCorrupt} {TryDownloadingAgain}", damaged);
    struct Case {
        const char* parameter16;
        int32_t severity;
        int32_t code;
        bool keptOpen;
    };
    // Installer parameter 16 decides what a failed check means. Left empty, the result is an error
    // and the entry has no handle; set to "1", it is a warning and the archive stays open.
    const Case cases[] = {{"", kSeverityError, kCodeFileFailure, false},
                          {"1", kSeverityWarning, kCodeNone, true}};
    for (const Case& c : cases) {
        SetInstallerParameter(c.parameter16, 16);
        GetInstallLog().Clear();
        // Both rounds run the same operation object, so the failed check of the first round must
        // leave the check switched on. If it were dropped as after a success, the second round
        // would report no corruption at all.
        const InstallerStatus status = Op(2)->Execute();
        EXPECT_EQ(status.Severity(), c.severity);
        EXPECT_EQ(status.Code(), c.code);
        EXPECT_EQ(status.Message(), corrupt);
        EXPECT_EQ(status.StopsInNonfatal(), !c.keptOpen);
        // A failed check pushes an entry even when the archive is refused, unlike a missing file,
        // which pushes nothing. That is why the end tag can pop in both rounds.
        ASSERT_EQ(GetInstallerState().StackSize(4), 1u);
        EXPECT_EQ(GetInstallerState().TopArchive()->handle != 0, c.keptOpen);
        // Only the parameter's use leaves a line in the log.
        EXPECT_EQ(GetInstallLog().Text().find("did not verify") != std::string::npos, c.keptOpen);
        EXPECT_EQ(Op(3)->Execute().Severity(), kSeverityOk);  // balanced in both cases
    }
}

TEST_F(ArchiveOperationsTest, AFailedSignatureStopsTheStageInsideNonfatal) {
    InstallerStatus failed = InstallerStatus::Error("{File%sIsCorrupt}", {kCodeFileFailure, {}});
    failed.SetStopsInNonfatal(true);
    InstallerStatus ordinary = InstallerStatus::Error("other");
    // Inside a nonfatal section an ordinary error is lowered to a note and the stage goes on. A
    // status marked with `SetStopsInNonfatal` keeps its severity and stops the stage. The section
    // has to be left again below, as its state is shared.
    GetInstallerState().EnterNonfatal();
    InstallScript::Collected collected;
    bool halted = false;
    EXPECT_TRUE(CheckStatus(ordinary, collected, halted));
    EXPECT_EQ(ordinary.Severity(), kSeverityNote);
    EXPECT_FALSE(CheckStatus(failed, collected, halted));
    EXPECT_EQ(failed.Severity(), kSeverityError);
    GetInstallerState().LeaveNonfatal();

    // The mark has to survive merging. If a combined status lost it, the error would be treated as
    // an ordinary one and lowered to a note.
    InstallerStatus merged;
    merged.MergeIfWorse(failed);
    EXPECT_TRUE(merged.StopsInNonfatal());
}

TEST_F(ArchiveOperationsTest, AnArchiveThatFailsItsCheckIsNeverInstalledFromInsideNonfatal) {
    const Key& k = TestKey();
    const std::string damaged = MakeArchive("Damaged.pkv", {"a.txt"});
    // Signed over the archive alone, so the attribute below ends after the exponent, with no third
    // part.
    Sign(damaged, "");
    std::string bytes = installer_test::ReadFile(damaged);
    bytes[bytes.size() - 20] ^= 0x55;
    installer_test::WriteFile(damaged, bytes);
    struct Case {
        const char* parameter16;
        bool goesOn;
    };
    for (const Case& c : {Case{"", false}, Case{"1", true}}) {
        // A stopped stage asks for the install's halt: each case is an install of its own.
        ResetInstaller();
        GetSymbols().Set("Key", (Hex(k.modulus) + "/" + Hex(k.exponent)).c_str());
        SetInstallerParameter(c.parameter16, 16);
        ASSERT_FALSE(Load("<install><nonfatal><archive path=\"Damaged.pkv\" signature=\"{Key}\">"
                          "</archive></nonfatal></install>")
                         .IsFailure());
        // What the scope would install from the archive.
        CallLog calls;
        // Added behind everything the script text produced, so it is reached only if the stage was
        // not stopped by the archive. An empty call log therefore proves that the stage ended
        // early.
        script.Append(new RecordingOperation("content", &calls));
        GetInstallerState().sourcePath = dir.Path() + "/";
        InstallScript::Collected collected;
        // The result tells whether the stage ran through: false for the refused archive, true when
        // parameter 16 turns the failure into a warning.
        EXPECT_EQ(script.Execute(collected), c.goesOn) << c.parameter16;
        EXPECT_EQ(calls, c.goesOn ? CallLog{"content:Execute"} : CallLog{}) << c.parameter16;
        ASSERT_FALSE(collected.empty());
        EXPECT_EQ(collected.front().Message(),
                  FormatLocalized("{File%sIsCorrupt} {TryDownloadingAgain}", damaged));
        EXPECT_EQ(collected.front().Severity(), c.goesOn ? kSeverityWarning : kSeverityError);
    }
}

TEST_F(ArchiveOperationsTest, TheBuiltInKeyIsUsedWithoutAnExponent) {
    const Key& k = TestKey();
    const std::string path = MakeArchive("Signed.pkv", {"a.txt"});
    Sign(path, "");
    // The call names no archive, so the key applies to the library as a whole. It has to be set
    // before the operation runs, and it is withdrawn at the end so that later tests do not see it.
    SFileSetAuthenticationKey(k.modulus.data(), uint32_t(k.modulus.size()), k.exponent.data(),
                              uint32_t(k.exponent.size()));
    GetInstallerState().sourcePath = dir.Path() + "/";
    // The value has no slash and so brings no exponent. The check still takes place, with the key
    // set in the library just before.
    ASSERT_FALSE(
        Load("<install><archive path=\"Signed.pkv\" signature=\"00\"></archive></install>").IsFailure());
    EXPECT_EQ(Op(0)->Execute().Severity(), kSeverityOk);
    SFileSetAuthenticationKey(nullptr, 0, nullptr, 0);
    EXPECT_EQ(Op(1)->Execute().Severity(), kSeverityOk);
}

TEST_F(ArchiveOperationsTest, AViewReplacesItsOuterArchive) {
    MakeArchive("Outer.pkv", {"Data\\inner.txt", "top.txt"});
    GetInstallerState().sourcePath = dir.Path() + "/";
    ASSERT_FALSE(Load("<install><archive path=\"Outer.pkv\" view=\"Data\"></archive>"
                      "<archive path=\"Outer.pkv\" view=\"Missing\"></archive></install>")
                     .IsFailure());
    ASSERT_EQ(Op(0)->Execute().Severity(), kSeverityOk);
    // One entry, not two: the view takes the place of the outer archive on the stack, so a single
    // end tag is enough to release both.
    ASSERT_EQ(GetInstallerState().StackSize(0), 1u);
    const uint64_t view = GetInstallerState().TopArchive()->handle;
    SFileHandle file = nullptr;
    EXPECT_TRUE(SFileOpenFile(view, "inner.txt", 0, &file));
    if (file) SFileCloseFile(file);
    // Cleared so that the close after the next open cannot act on the handle that was just closed.
    file = nullptr;
    EXPECT_FALSE(SFileOpenFile(view, "top.txt", 0, &file));  // names are looked up inside the view
    if (file) SFileCloseFile(file);
    EXPECT_EQ(Op(1)->Execute().Severity(), kSeverityOk);
    // The view held the only use of the outer archive: both are gone.
    uint64_t handles[16] = {};
    // Asks the library for its open handles instead of looking at the stacks, so an outer archive
    // that was left open would show up here.
    EXPECT_EQ(SFileListArchiveHandles(handles, 16), 0u);
}

TEST_F(ArchiveOperationsTest, ChannelsNestLikeBracketsAndAnUnmatchedEndFails) {
    MakeArchive("Two.pkv", {"a.txt"});
    MakeArchive("Five.pkv", {"b.txt"});
    GetInstallerState().sourcePath = dir.Path() + "/";
    // The end tags name no channel. The first one must take its archive from channel 5, which was
    // opened last, and the second from channel 2.
    ASSERT_FALSE(
        Load("<install><archive path=\"Two.pkv\" channel=\"2\"><archive path=\"Five.pkv\" channel=\"5\">"
             "</archive></archive></install>")
            .IsFailure());
    InstallerState& state = GetInstallerState();
    ASSERT_EQ(Op(0)->Execute().Severity(), kSeverityOk);
    ASSERT_EQ(Op(1)->Execute().Severity(), kSeverityOk);
    EXPECT_EQ(state.TopStackIndex(), 5);
    EXPECT_EQ(Op(2)->Execute().Severity(), kSeverityOk);
    EXPECT_EQ(state.StackSize(5), 0u);
    EXPECT_EQ(state.StackSize(2), 1u);
    EXPECT_EQ(Op(3)->Execute().Severity(), kSeverityOk);
    EXPECT_EQ(state.StackSize(2), 0u);

    // The end tag of "Two.pkv" runs again with both stacks empty. Preloading accepts that, while
    // executing reports the imbalance as an error.
    EXPECT_EQ(Op(3)->Preload().Severity(), kSeverityOk);
    const InstallerStatus unbalanced = Op(3)->Execute();
    EXPECT_EQ(unbalanced.Severity(), kSeverityError);
    EXPECT_EQ(unbalanced.Message(), "Archive stack is unbalanced. (InstallerState::PopArchive)");
}

TEST_F(ArchiveOperationsTest, MustExistValidation) {
    struct Case {
        const char* attributes;
        const char* message;
    };
    const Case cases[] = {
        {"type=\"file\"", "Path not specified. ContactTechSupport (MustExist::Validate)"},
        {"path=\"a\"", "Type not specified. ContactTechSupport (MustExist::Validate)"},
        {"path=\"a\" type=\"file\"", ""},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(Load(std::string("<install><must_exist ") + c.attributes + "/></install>").IsFailure());
        EXPECT_EQ(Op(0)->Validate().Message(), c.message) << c.attributes;
    }
    // As with origins, item type names are case sensitive and an unknown one fails while loading,
    // not in `Validate`.
    const InstallerStatus unknown = Load("<install><must_exist path=\"a\" type=\"File\"/></install>");
    EXPECT_NE(unknown.Message().find(
                  "Unrecognized item type \"File\". ContactTechSupport (MustExist::SetItemType)"),
              std::string::npos);
}

TEST_F(ArchiveOperationsTest, MustExistOnDisk) {
    installer_test::WriteFile(dir.File("here.txt"), "x");
    ASSERT_TRUE(Vexmoor::File::CreateDirectory(dir.File("Folder").c_str(), false, false));
    // With no archive open, relative paths are looked up under the target folder.
    GetInstallerState().targetPath = dir.Path() + "\\";
    struct Case {
        const char* attributes;
        int32_t severity;
        const char* message;
    };
    // The kind of item counts as well as its presence, so an existing folder does not satisfy
    // "file". "warning" and "error" fill the same status and the later one wins: warning "w"
    // followed by error "e" gives the error "e".
    const Case cases[] = {
        {"path=\"here.txt\" type=\"file\"", kSeverityOk, ""},
        {"path=\"Folder\" type=\"folder\"", kSeverityOk, ""},
        {"path=\"Folder\" type=\"file\"", kSeverityError, "{RequiredFile%sMissing}"},
        {"path=\"Sub\\gone\" type=\"folder\"", kSeverityError, "{RequiredFolder%sMissing}"},
        {"path=\"gone\" type=\"file\" warning=\"Optional piece\"", kSeverityWarning, "Optional piece"},
        {"path=\"gone\" type=\"file\" warning=\"w\" error=\"e\"", kSeverityError, "e"},
        {"path=\"gone\" type=\"file\" error=\"e\" warning=\"w\"", kSeverityWarning, "w"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(Load(std::string("<install><must_exist ") + c.attributes + "/></install>").IsFailure());
        ASSERT_EQ(Op(0)->Validate().Severity(), kSeverityOk);
        const InstallerStatus status = Op(0)->ConflictCheck();
        EXPECT_EQ(status.Severity(), c.severity) << c.attributes;
        std::string expected = c.message;
        if (expected.find("%s") != std::string::npos) {
            // Skips the six characters of `path="` and then cuts at the next quote, so the path
            // has to be the first attribute. For `path="Sub\gone"` this yields `Sub\gone`, and the
            // message is expected to show it with forward slashes.
            const std::string quoted = std::string(c.attributes).substr(6);
            expected =
                FormatLocalized(c.message, InstallerUtil::ToPosixPath(quoted.substr(0, quoted.find('"'))));
        }
        EXPECT_EQ(status.Message(), expected) << c.attributes;
    }
}

TEST_F(ArchiveOperationsTest, MustExistInTheOpenArchives) {
    const std::string path = MakeArchive("Data.pkv", {"Data\\here.txt"});
    uint64_t archive = 0;
    ASSERT_TRUE(SFileOpenArchive(path.c_str(), 0, 0, &archive));
    InstallerState& state = GetInstallerState();
    // Pushed directly onto channel 0 rather than through an archive element. Loading a script
    // leaves the stacks alone, so the archive stays open for each of the cases.
    state.PushArchive(0, archive);
    struct Case {
        const char* attributes;
        int32_t severity;
        const char* message;
    };
    // While an archive is open the path is looked up in it by its full name. A folder is refused
    // with an error of its own, even though a file below "Data" exists.
    const Case cases[] = {
        {"path=\"Data\\here.txt\" type=\"file\"", kSeverityOk, ""},
        {"path=\"Data\\gone.txt\" type=\"file\" warning=\"w\"", kSeverityWarning, "w"},
        {"path=\"Data\" type=\"folder\"", kSeverityError,
         "Only 'file' type is supported with an archive. ContactTechSupport (MustExist::ConflictCheck)"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(Load(std::string("<install><must_exist ") + c.attributes + "/></install>").IsFailure());
        Op(0)->Validate();
        const InstallerStatus status = Op(0)->ConflictCheck();
        EXPECT_EQ(status.Severity(), c.severity) << c.attributes;
        EXPECT_EQ(status.Message(), c.message) << c.attributes;
    }
}

}  // namespace
