/*
 * Runs the loader with a subclass that writes its handler calls into one string, so a test can
 * compare their order as plain text. The tests cover how files are split into chunks, which
 * message and code a failed load gives, and how the handlers' statuses fold into one result.
 */
#include "Agent/AgentInstaller/Source/Data/XMLParser.h"

#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"

using installer_test::TempDir;
using installer_test::WriteFile;

namespace {

// Records the elements; returns the statuses it is told to for named elements.
class RecordingParser : public XMLParser {
public:
    std::string events;
    std::map<std::string, InstallerStatus> answers;

protected:
    InstallerStatus StartDocument() override {
        events += "[";
        return {};
    }
    InstallerStatus StartElement(const char* name, const char** attributes) override {
        events += std::string("<") + name;
        // The list ends with a null name, and each pair takes two entries: a="1" is recorded as "
        // a=1".
        for (const char** a = attributes; *a; a += 2) events += std::string(" ") + a[0] + "=" + a[1];
        auto it = answers.find(name);
        return it == answers.end() ? InstallerStatus() : it->second;
    }
    InstallerStatus CharacterData(const char* text, int length) override {
        // Text stays out of events because expat may deliver it in any number of pieces, which
        // would make the event string depend on chunk borders. The bytes have no terminating null,
        // hence the explicit length.
        text_ += std::string(text, size_t(length));
        return {};
    }
    InstallerStatus EndElement(const char* name) override {
        events += std::string(">") + name;
        return {};
    }
    InstallerStatus EndDocument() override {
        events += "]";
        return {};
    }

public:
    std::string text_;
};

}  // namespace

TEST(XMLParser, FilesAreFedInChunksOf128KiB) {
    GetInstallerLocalization().Clear();
    TempDir dir;
    struct Case {
        size_t size;
        uint32_t chunks;
    };
    // The sizes sit around the chunk size of 131072: an exact fit stays one chunk, one byte more
    // makes two, and 3 * 131072 + 5 makes three full chunks and one of 5 bytes.
    for (const Case& c : {Case{100, 1}, Case{131072, 1}, Case{131073, 2}, Case{3 * 131072 + 5, 4}}) {
        // <r>xxx...</r> padded to the size.
        const std::string head = "<r a=\"1\">", tail = "</r>";
        // The run of x fills what the tags leave: for size 100 that is 100 - 9 - 4 = 87
        // characters.
        const std::string xml = head + std::string(c.size - head.size() - tail.size(), 'x') + tail;
        const std::string path = dir.File("doc" + std::to_string(c.size) + ".xml");
        WriteFile(path, xml);
        RecordingParser parser;
        const InstallerStatus s = parser.LoadFile(path);
        EXPECT_EQ(s.Severity(), kSeverityOk) << s.Message();
        EXPECT_EQ(parser.ChunksFed(), c.chunks) << c.size;
        EXPECT_EQ(parser.events, "[<r a=1>r]");
        EXPECT_EQ(parser.text_.size(), c.size - head.size() - tail.size());
    }
}

TEST(XMLParser, LoadErrors) {
    // With no texts loaded, a key such as {ContactTechSupport} comes out as <ContactTechSupport>,
    // which the expected messages below rely on.
    GetInstallerLocalization().Clear();
    TempDir dir;
    const std::string empty = dir.File("empty.xml");
    WriteFile(empty, "");
    RecordingParser parser;
    InstallerStatus s = parser.LoadFile(empty);
    EXPECT_EQ(s.Severity(), kSeverityError);
    EXPECT_EQ(s.Code(), kCodeGeneric);
    EXPECT_EQ(s.Message(), "Expat: no element found at line 1 of \"" + empty +
                               "\". <ContactTechSupport> (XMLParser::InternalLoad)");
    EXPECT_EQ(parser.ChunksFed(), 1u) << "one final chunk of 0 bytes";

    RecordingParser missing;
    s = missing.LoadFile(dir.File("none.xml"));
    EXPECT_EQ(s.Code(), kCodeFileFailure);
    // Even the "[" of StartDocument is absent, because the failed open returns before
    // InternalLoad.
    EXPECT_EQ(missing.events, "") << "nothing parsed";

    RecordingParser broken;
    broken.answers["a"] = InstallerStatus::Warning("kept?");
    const std::string xml = "<a>\n<b></a>";
    s = broken.LoadXMLFromMemory(xml.data(), xml.size());
    EXPECT_EQ(s.Message(),
              "Expat: mismatched tag at line 2. <ContactTechSupport> (XMLParser::LoadXMLFromMemory)");
    EXPECT_EQ(s.Code(), kCodeGeneric) << "the handlers' statuses are dropped";
}

TEST(XMLParser, HandlerStatusesFoldWithoutStoppingTheParse) {
    RecordingParser parser;
    // The two warnings are equally severe. The expected result has the second one's message but
    // the first one's code 104, so message and code follow different rules when statuses merge;
    // the milder note after them changes neither.
    parser.answers["a"] = InstallerStatus(kSeverityWarning, "first warning", {104, "x"});
    parser.answers["b"] = InstallerStatus(kSeverityWarning, "second warning", {108, "y"});
    parser.answers["c"] = InstallerStatus(kSeverityNote, "note");
    const std::string xml = "<r><a/><b/><c/></r>";
    const InstallerStatus s = parser.LoadXMLFromMemory(xml.data(), xml.size());
    EXPECT_EQ(s.Severity(), kSeverityWarning);
    EXPECT_EQ(s.Message(), "second warning");
    EXPECT_EQ(s.Code(), 104);
    EXPECT_EQ(parser.events, "[<r<a>a<b>b<c>c>r]");
}
