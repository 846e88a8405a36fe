#include "Packages/Version/ComponentDescription.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "Packages/Version/testdata/VersionTestSupport.h"
#include "System/File/FileError.h"

namespace {

using Version::ComponentRecord;

struct Expected {
    const char* program;
    const char* component;
    const char* version;
};

void ExpectRecords(const std::vector<ComponentRecord>& records, std::vector<Expected> expected,
                   const std::string& what) {
    ASSERT_EQ(records.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(records[i].program, Version::FourCC(expected[i].program)) << what << " #" << i;
        EXPECT_EQ(records[i].component, Version::FourCC(expected[i].component)) << what << " #" << i;
        EXPECT_EQ(records[i].version, expected[i].version) << what << " #" << i;
    }
}

TEST(ComponentDescription, WellFormedDocuments) {
    struct Case {
        const char* what;
        const char* document;
        std::vector<Expected> records;
    };
    const Case cases[] = {
        {"two components in document order, each starting empty",
         "<r><component><product>T2</product><name>Mac</name><version>1.5.4.23456</version></component>"
         "<component><name>base</name></component></r>",
         {{"T2", "Mac", "1.5.4.23456"}, {"", "base", ""}}},
        {"any order, attributes and other elements ignored",
         "<r a='1'><component x='y'><version>2</version><extra>zz</extra><product p='q'>Orvl</product>"
         "<name>Mac</name></component></r>",
         {{"Orvl", "Mac", "2"}}},
        {"TX2 is read as T2, long codes keep four characters",
         "<r><component><product>TX2</product><name>Machine</name></component>"
         "<component><product>T2Extra</product><name>1Plr</name></component></r>",
         {{"T2", "Mach", ""}, {"T2Ex", "1Plr", ""}}},
        {"a version outside a component is reset by the next component",
         "<r><version>9</version><component><product>T2</product></component></r>",
         {{"T2", "", ""}}},
        {"values laid out over lines keep only the text between the blanks",
         "<r>\n  <component>\n    <product>\n      T2\n    </product>\n    <version>\n\t1.2.3.4\r\n    "
         "</version>\n"
         "  </component>\n</r>\n",
         {{"T2", "", "1.2.3.4"}}},
        {"entity and character references keep the whole text",
         "<r><component><product>T&amp;2</product><version>1.&#50;.3 &lt;beta&gt;</version></component></r>",
         {{"T&2", "", "1.2.3 <beta>"}}},
        {"text around a child element belongs to the value",
         "<r><component><version>1.<b>x</b>2</version></component></r>",
         {{"", "", "1.2"}}},
        {"element names are case-sensitive", "<r><Component><product>T2</product></Component></r>", {}},
        {"no component at all", "<?xml version=\"1.0\"?><empty/>", {}},
    };
    for (const Case& c : cases) {
        std::vector<ComponentRecord> records;
        EXPECT_TRUE(Version::ParseComponentDescription(&records, "here", c.document)) << c.what;
        ExpectRecords(records, c.records, c.what);
        for (const ComponentRecord& r : records) EXPECT_EQ(r.location, "here");
    }
}

TEST(ComponentDescription, MalformedAndUnsafeDocumentsAreRefused) {
    const std::string complete = "<r><component><product>T2</product><name>Mac</name></component>";
    struct Case {
        const char* what;
        std::string document;
        size_t recordsLeft;
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"an error after a complete component", complete + "<oops></r>", 1},
        {"unclosed", complete, 1},
        {"undefined entity", "<r><component><version>&nope;</version></component></r>", 0},
        {"internal entity declaration",
         "<!DOCTYPE r [<!ENTITY v \"1.0\">]><r><component><version>&v;</version></component></r>", 0},
        {"expanding entities",
         "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
         "<r><component><version>&b;</version></component></r>",
         0},
        {"external entity",
         "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r><component><version>&x;</version>"
         "</component></r>",
         0},
        {"larger than a description may be", "<r>" + std::string(Version::kMaxDescriptionSize, ' ') + "</r>",
         0},
    };
    for (const Case& c : cases) {
        std::vector<ComponentRecord> records;
        EXPECT_FALSE(Version::ParseComponentDescription(&records, "x", c.document)) << c.what;
        EXPECT_EQ(records.size(), c.recordsLeft) << c.what;
    }
    // A document type without declarations is harmless; an external subset is never fetched.
    std::vector<ComponentRecord> records;
    EXPECT_TRUE(Version::ParseComponentDescription(&records, "x", "<!DOCTYPE r><r/>"));
    EXPECT_TRUE(
        Version::ParseComponentDescription(&records, "x", "<!DOCTYPE r SYSTEM \"/nonexistent.dtd\"><r/>"));
}

TEST(ComponentDescription, SplitArchivePath) {
    struct Case {
        const char* path;
        bool ok;
        const char* archive;
        const char* folder;
    };
    const Case cases[] = {
        {"A#Campaigns/X", true, "A", "Campaigns/X"},
        {"/d/a.PKV", true, "/d/a.PKV", ""},
        {"a#b#c", true, "a", "b#c"},
        {"#f", true, "", "f"},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string archive = "old", folder = "old";
        EXPECT_EQ(Version::SplitArchivePath(c.path, &archive, &folder), c.ok) << c.path;
        EXPECT_EQ(archive, c.archive) << c.path;
        EXPECT_EQ(folder, c.folder) << c.path;
    }
}

class ComponentReaders : public VersionTest::TempFolder {};

TEST_F(ComponentReaders, BundleFile) {
    const std::string bundle = Bundle("Game.app", VersionTest::Describe("T2", "Mac", "1.5"));
    std::vector<ComponentRecord> records(2);
    ASSERT_TRUE(Version::ReadBundleComponentFile(bundle.c_str(), &records));
    ExpectRecords(records, {{"T2", "Mac", "1.5"}}, "bundle");
    EXPECT_EQ(records[0].location, bundle);

    Folder("AsFolder.app/Contents/Resources/VexmoorComponent.xml");
    Write("Empty.app/Contents/Resources/VexmoorComponent.xml", std::string());
    Bundle("Broken.app", "<r><component>");
    for (const char* name : {"Missing.app", "AsFolder.app", "Empty.app", "Broken.app"}) {
        records.resize(1);
        EXPECT_FALSE(Version::ReadBundleComponentFile(Path(name).c_str(), &records)) << name;
        if (std::string(name) != "Broken.app") {
            EXPECT_TRUE(records.empty()) << name;
        }
    }
}

TEST_F(ComponentReaders, BundleFileThatTheUserCannotWriteIsStillRead) {
    const std::string bundle = Bundle("ReadOnly.app", VersionTest::Describe("T2", "Mac", "7"));
    const std::string file = bundle + "/Contents/Resources/VexmoorComponent.xml";
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    for (const std::string& folder : {root_, bundle, bundle + "/Contents", bundle + "/Contents/Resources"})
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    // Tests run as root, who may write anything: read as an ordinary user instead.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        std::vector<ComponentRecord> records;
        const bool ok = Version::ReadBundleComponentFile(bundle.c_str(), &records);
        _exit(ok && records.size() == 1 && records[0].version == "7" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ComponentReaders, ArchiveFileAndArchiveFolders) {
    PkvFixture::Archive archive;
    const std::string inner = VersionTest::Describe("T2", "1Plr", "1.5.4.23456");
    const std::string top = VersionTest::Describe("Orvl", "base", "3");
    archive.AddStored("Campaigns\\X\\VexmoorComponent.xml", PkvFixture::Bytes(inner.begin(), inner.end()));
    archive.AddStored("VexmoorComponent.xml", PkvFixture::Bytes(top.begin(), top.end()));
    archive.AddStored("Broken\\VexmoorComponent.xml", PkvFixture::Bytes{'<', 'r', '>'});
    const std::string path = Write("A.PKV", archive.Build());

    std::vector<ComponentRecord> records;
    const std::string located = path + "#Campaigns/X";
    ASSERT_TRUE(Version::ReadArchiveComponentFile(located.c_str(), &records));
    ExpectRecords(records, {{"T2", "1Plr", "1.5.4.23456"}}, "folder in archive");
    EXPECT_EQ(records[0].location, located);

    ASSERT_TRUE(Version::ReadArchiveComponentFile(path.c_str(), &records));
    ExpectRecords(records, {{"Orvl", "base", "3"}}, "archive top");
    EXPECT_EQ(records[0].location, path);

    for (const std::string& bad :
         {path + "#Campaigns/Missing", path + "#Broken", Path("Missing.PKV"), Path("x") + "#"}) {
        records.resize(1);
        EXPECT_FALSE(Version::ReadArchiveComponentFile(bad.c_str(), &records)) << bad;
        EXPECT_TRUE(records.empty()) << bad;
        // Failed attempts leave nothing on the thread's error chain.
        EXPECT_EQ(Vexmoor::File::GetErrorChain(), nullptr) << bad;
    }

    // A folder on disk stands in for an archive.
    Write("Data/Campaigns/Y/VexmoorComponent.xml", VersionTest::Describe("T2", "enUS", "4"));
    const std::string folder = Path("Data") + "#Campaigns/Y";
    ASSERT_TRUE(Version::ReadArchiveComponentFile(folder.c_str(), &records));
    ExpectRecords(records, {{"T2", "enUS", "4"}}, "folder archive");
    EXPECT_EQ(records[0].location, folder);
}

TEST_F(ComponentReaders, ExecutableSectionFile) {
    std::vector<ComponentRecord> records(1);
    EXPECT_FALSE(Version::ReadMachOComponentSection(Path("missing").c_str(), &records));
    EXPECT_TRUE(records.empty());
    const std::string notExecutable = Write("plain", std::string("just text"));
    EXPECT_FALSE(Version::ReadMachOComponentSection(notExecutable.c_str(), &records));
}

TEST_F(ComponentReaders, RawDataFile) {
    auto raw = [](const std::string& document, uint32_t length) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i) bytes[size_t(i)] = char(length >> (8 * i));
        return bytes + document;
    };
    const std::string document = VersionTest::Describe("Tool", "Mac", "5");
    std::vector<ComponentRecord> records;
    const std::string good = Write("good.dat", raw(document + "trailing bytes", uint32_t(document.size())));
    ASSERT_TRUE(Version::ReadRawComponentFile(good.c_str(), &records));
    ExpectRecords(records, {{"Tool", "Mac", "5"}}, "raw");
    EXPECT_EQ(records[0].location, good);

    const std::string tooLong = Write("long.dat", raw(document, uint32_t(document.size() + 1)));
    const std::string huge = Write("huge.dat", raw(document, 0xFFFFFFF0u));
    const std::string shortFile = Write("short.dat", std::string("ab"));
    for (const std::string& bad : {tooLong, huge, shortFile, Path("missing.dat")})
        EXPECT_FALSE(Version::ReadRawComponentFile(bad.c_str(), &records)) << bad;
}

}  // namespace
