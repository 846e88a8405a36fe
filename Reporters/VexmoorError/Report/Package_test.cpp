/*
 * Builds packages and reads them back with other readers: minizip for the entries, expat for the
 * XML and the unzip command for the whole file. The fixture points XDG_RUNTIME_DIR at a scratch
 * folder, so the packages land in folder_ there and not in the user's own place, and puts the
 * variable back afterwards. Two further tests try the XML escaping and the numbering of names
 * without a package.
 */
#include "Reporters/VexmoorError/Report/Package.h"

#include <expat.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Reporters/VexmoorError/Report/Report.h"
#include "Reporters/VexmoorError/Report/XmlText.h"

namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string data;
    int method = 0;
    unsigned long extra = 0;
};

// The zip as minizip's reader sees it.
std::map<std::string, Entry> ReadZip(const std::string& path, std::vector<std::string>* order = nullptr) {
    std::map<std::string, Entry> entries;
    unzFile zip = unzOpen64(path.c_str());
    if (zip == nullptr) return entries;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        char name[512];
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        Entry entry;
        entry.method = int(info.compression_method);
        entry.extra = info.size_file_extra;
        entry.data.resize(info.uncompressed_size);
        unzOpenCurrentFile(zip);
        if (!entry.data.empty()) unzReadCurrentFile(zip, entry.data.data(), unsigned(entry.data.size()));
        unzCloseCurrentFile(zip);
        entries[name] = entry;
        // The map sorts by name, so the order in the zip has to be kept apart for a test that
        // checks it.
        if (order != nullptr) order->push_back(name);
    }
    unzClose(zip);
    return entries;
}

bool WellFormed(const std::string& document) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    // The last argument marks the text as complete, so an element left open counts as an error and
    // not as input still to come.
    const bool ok = XML_Parse(parser, document.data(), int(document.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

class PackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "packageXXXXXX").string();
        // mkdtemp makes the folder for its owner alone, so GetTempDirectory accepts it as the
        // runtime folder without changing its mode.
        scratch_ = ::mkdtemp(pattern.data());
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        oldRuntime_ = old != nullptr ? old : "";
        ::setenv("XDG_RUNTIME_DIR", scratch_.c_str(), 1);
        // Only the expected place: the package makes this folder itself when it needs it.
        folder_ = scratch_ + "/Vexmoor Error";
    }
    void TearDown() override {
        if (oldRuntime_.empty()) {
            ::unsetenv("XDG_RUNTIME_DIR");
        } else {
            ::setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
        }
        fs::remove_all(scratch_);
    }
    // Files go below files/, away from the package folder, and may have a subfolder of their own;
    // so Log.txt and log.TXT can exist side by side on a file system that ignores case.
    std::string File(const std::string& relative, const std::string& bytes) {
        const std::string path = scratch_ + "/files/" + relative;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string scratch_, oldRuntime_, folder_;
};

TEST_F(PackageTest, IssueDocumentAttachmentsAndTheTwoParts) {
    CReport report;
    report.AddKeyValuePair("Casebook.Summary", 16, "a <b> & \"c\" 'd'", 16);
    report.AddKeyValuePair("Casebook.Comments", 17, "one\ntwo\rthree", 13);
    report.SetFieldValue(kFieldProjectId, "Tharvex", 3);
    report.SetFieldValue(kFieldEnteredBy, "tester");
    report.AddKeyValuePair("ErrorType", 9, "ASSERT", 6);

    CCasebookPackage package;
    ASSERT_TRUE(package.HasZip());
    EXPECT_EQ(package.Path().c_str(), folder_ + "/VexmoorError.zip");
    const std::string document = BuildIssueDocument(report);
    ASSERT_TRUE(package.AddFile(kFileIssueDocument, "ReportedIssue.xml", document.data(), document.size()));
    const std::string log = File("a/Log.txt", "log text\n");
    const std::string other = File("b/log.TXT", "other log\n");
    // The length is given because the data begins with a zero byte, where a plain C string would
    // end.
    const std::string dump = File("dump", std::string("\0\1\2\3", 4));
    // In lower case this is the name held for the issue document, so it must come out as
    // REPORTEDISSUE-01.XML.
    const std::string named = File("c/REPORTEDISSUE.XML", "<x/>");
    EXPECT_TRUE(package.AddFile(kFileAttachment, "Log.txt", log.c_str()));
    EXPECT_TRUE(package.AddFile(kFileAttachment, "log.TXT", other.c_str()));
    EXPECT_TRUE(package.AddFile(kFileAttachment, "dump", dump.c_str()));
    EXPECT_TRUE(package.AddFile(kFileAttachment, "REPORTEDISSUE.XML", named.c_str()));
    // A missing source fails before its entry is begun; the lists below show no trace of it.
    EXPECT_FALSE(package.AddFile(kFileAttachment, "gone.txt", (scratch_ + "/missing").c_str()));
    CStr zipPath(256);
    ASSERT_TRUE(package.Finalize(zipPath));
    // The empty path shows that the zip now belongs to the caller: the package's destructor will
    // leave it alone.
    EXPECT_TRUE(package.Path().IsEmpty());
    EXPECT_EQ(zipPath.c_str(), folder_ + "/VexmoorError.zip");

    struct stat st;
    ASSERT_EQ(::stat(zipPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::vector<std::string> order;
    const auto entries = ReadZip(zipPath.c_str(), &order);
    // Entries lie in the order they were added, with the two parts from Finalize last, because the
    // list of types is complete only then.
    const std::vector<std::string> names = {
        "ReportedIssue.xml",    "Log.txt",     "log-01.TXT",         "dump",
        "REPORTEDISSUE-01.XML", "_rels/.rels", "[Content_Types].xml"};
    EXPECT_EQ(order, names);
    for (const auto& [name, entry] : entries) {
        EXPECT_EQ(entry.method, 8) << name << " is deflated";
        EXPECT_EQ(entry.extra, 0u) << name << " has no extra field";
    }
    EXPECT_EQ(entries.at("Log.txt").data, "log text\n");
    EXPECT_EQ(entries.at("log-01.TXT").data, "other log\n");
    EXPECT_EQ(entries.at("dump").data, std::string("\0\1\2\3", 4));
    EXPECT_EQ(entries.at("ReportedIssue.xml").data, document);

    const std::string rels = entries.at("_rels/.rels").data;
    // Ids count up in the order of adding. The zip's own two parts have no line here, and the
    // failed attachment used up no id.
    EXPECT_EQ(rels,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Relationships "
              "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\r\n\r\n"
              "<Relationship Type=\"ReportedIssue\" Target=\"/ReportedIssue.xml\" Id=\"R1\" />\r\n"
              "<Relationship Type=\"Attachment\" Target=\"/Log.txt\" Id=\"R2\" />\r\n"
              "<Relationship Type=\"Attachment\" Target=\"/log-01.TXT\" Id=\"R3\" />\r\n"
              "<Relationship Type=\"Attachment\" Target=\"/dump\" Id=\"R4\" />\r\n"
              "<Relationship Type=\"Attachment\" Target=\"/REPORTEDISSUE-01.XML\" Id=\"R5\" />\r\n"
              "</Relationships>\r\n");
    // Types appear in the order first met: xml with the issue document, txt with Log.txt, the
    // Override for the dump without an extension, and rels from Finalize. The other .XML and .TXT
    // entries add no line, as their extensions are known by then.
    EXPECT_EQ(entries.at("[Content_Types].xml").data,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Types "
              "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\r\n\r\n"
              "<Default Extension=\"xml\" ContentType=\"text/xml\" />\r\n"
              "<Default Extension=\"txt\" ContentType=\"text/plain\" />\r\n"
              "<Override PartName=\"/dump\" ContentType=\"application/octet-stream\" />\r\n"
              "<Default Extension=\"rels\" "
              "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\" "
              "/>\r\n"
              "</Types>\r\n");
    for (const char* part : {"ReportedIssue.xml", "_rels/.rels", "[Content_Types].xml"})
        EXPECT_TRUE(WellFormed(entries.at(part).data)) << part;

    // An independent reader lists the same entries.
    const std::string listing = RunCommand("unzip -l '" + std::string(zipPath.c_str()) + "' 2>&1");
    for (const std::string& name : names) EXPECT_NE(listing.find(name), std::string::npos) << listing;
    // The -t option reads the entries and compares their checksums, which the listing alone
    // doesn't do.
    EXPECT_NE(RunCommand("unzip -tq '" + std::string(zipPath.c_str()) + "' 2>&1").find("No errors"),
              std::string::npos);
}

TEST_F(PackageTest, IssueDocumentLayout) {
    CReport report;
    report.AddKeyValuePair("Casebook.Summary", 16, "a <b> & \"c\" 'd'", 16);
    report.AddKeyValuePair("Casebook.Comments", 17, "one\ntwo\rthree", 13);
    report.SetFieldValue(kFieldProjectId, "Tharvex", 3);
    report.SetFieldValue(kFieldEnteredBy, "tester");
    report.AddKeyValuePair("ErrorType", 9, "ASSERT", 6);
    const std::string document = BuildIssueDocument(report);
    // The project is written by its id, the lone \n and \r both become \r\n, and EnteredBy is
    // repeated as ReportedBy. ErrorType has no Casebook tag, so it goes into Metadata as a name
    // and a value.
    EXPECT_EQ(document,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ReportedIssue "
              "xmlns=\"http://schemas.datacontract.org/2004/07/Casebook.Models\" "
              "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n\r\n"
              "<Summary>a &lt;b&gt; &amp; &quot;c&quot; &#39;d&#39;</Summary>\r\n\r\n"
              "<Comments>one\r\ntwo\r\nthree</Comments>\r\n\r\n"
              "<ProjectId>3</ProjectId>\r\n\r\n"
              "<EnteredBy>tester</EnteredBy>\r\n\r\n"
              "<ReportedBy>tester</ReportedBy>\r\n\r\n"
              "<Metadata><NameValuePairs>\r\n"
              "\r\n\t<NameValuePair>\r\n\t\t<Name>ErrorType</Name>\r\n\t\t<Value>ASSERT</Value>\r\n"
              "\t</NameValuePair>\r\n"
              "\r\n</NameValuePairs></Metadata>\r\n\r\n</ReportedIssue>\r\n");
    EXPECT_TRUE(WellFormed(document));
    // A large Comments block does not overrun anything.
    CReport big;
    // That is 3 MiB, or 3145728 characters; the document must be longer than this, so a text cut
    // short would show.
    const std::string comments(3 << 20, 'c');
    big.AddKeyValuePair("Casebook.Comments", 17, comments.data(), comments.size());
    const std::string large = BuildIssueDocument(big);
    EXPECT_GT(large.size(), comments.size());
    EXPECT_TRUE(WellFormed(large));
}

TEST_F(PackageTest, TaggedKeysThatAreNoXmlNamesAreLeftOutOfAWellFormedDocument) {
    // A name must begin with a letter or '_', so an empty name and a leading digit, '-' or '.' are
    // refused, while digits, '.' and '-' pass later on.
    const struct {
        const char* key;
        bool kept;
    } cases[] = {
        {"Casebook.", false},   {"Casebook.9x", false}, {"Casebook.-x", false},
        {"Casebook..x", false}, {"Casebook.x9", true},  {"Casebook._Build.Two-1", true},
    };
    for (const auto& c : cases) {
        CReport report;
        report.AddKeyValuePair("Casebook.Summary", 16, "kept", 4);
        report.AddKeyValuePair(c.key, std::strlen(c.key), "value", 5);
        const std::string document = BuildIssueDocument(report);
        EXPECT_TRUE(WellFormed(document)) << c.key << "\n" << document;
        // Leaving out one field must not cost the report its others.
        EXPECT_NE(document.find("<Summary>kept</Summary>"), std::string::npos) << c.key;
        // Nine characters are skipped, the length of "Casebook.", so "Casebook.x9" is looked for
        // as "<x9>value</".
        const std::string element = std::string("<") + (c.key + 9) + ">value</";
        EXPECT_EQ(document.find(element) != std::string::npos, c.kept) << c.key;
    }
}

TEST(XmlText, EscapesAndLineBreaks) {
    struct Case {
        const char* text;
        const char* written;
    };
    // A line feed, a carriage return and a run of returns before a feed each give one \r\n, so
    // "a\r\r\nb" has one break and not two. Bytes of UTF-8 pass unchanged.
    const Case cases[] = {
        {"<&>\"'", "&lt;&amp;&gt;&quot;&#39;"},
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"a\rb", "a\r\nb"},
        {"a\r\r\nb", "a\r\nb"},
        {"a\r", "a\r\n"},
        {"", ""},
        {"\xc3\xa9", "\xc3\xa9"},
    };
    for (const Case& c : cases) {
        std::string out;
        PrintXMLText(out, c.text);
        EXPECT_EQ(out, c.written) << c.text;
    }
    std::string element;
    PrintTextElement(element, "Steps", "first", "more");
    EXPECT_EQ(element, "<Steps>first\r\nmore</Steps>\r\n");
    element.clear();
    // The break between the two texts is written only when the first has something in it.
    PrintTextElement(element, "Steps", "", "more");
    EXPECT_EQ(element, "<Steps>more</Steps>\r\n");
}

TEST(UniquifyPath, SuffixBeforeTheLastDot) {
    struct Case {
        const char* name;
        unsigned n, digits;
        const char* made;
    };
    // Only the last dot counts, and a number wider than the digits asked for is not cut: 123 in
    // two digits stays 123.
    const Case cases[] = {
        {"notes.txt", 7, 2, "notes-07.txt"}, {"VexmoorError.zip", 1, 3, "VexmoorError-001.zip"},
        {"dump", 12, 2, "dump-12"},          {"a.b.c", 3, 2, "a.b-03.c"},
        {"x.txt", 123, 2, "x-123.txt"},
    };
    for (const Case& c : cases) {
        CStr name(32);
        name.Set(c.name);
        UniquifyPath(name, c.n, c.digits);
        EXPECT_STREQ(name.c_str(), c.made);
    }
    EXPECT_STREQ(ContentTypeForExtension("jpeg"), "image/jpg");
    EXPECT_STREQ(ContentTypeForExtension("JPG"), "application/octet-stream") << "callers pass lower case";
}

TEST_F(PackageTest, ABlockedNameTakesTheNextAndAnUnfinishedPackageLeavesNothing) {
    // OpenZip can't open a folder for writing, so the constructor moves on to -001.
    fs::create_directories(folder_ + "/VexmoorError.zip");  // a folder where the zip would go
    std::string path;
    {
        CCasebookPackage package;
        ASSERT_TRUE(package.HasZip());
        path = package.Path().c_str();
        EXPECT_EQ(path, folder_ + "/VexmoorError-001.zip");
        EXPECT_TRUE(fs::exists(path));
        CStr zipPath(256);
        // Finalize closes the zip before it fails but keeps the path, so the end of this block
        // deletes the file.
        EXPECT_FALSE(package.Finalize(zipPath)) << "no issue document";
    }
    EXPECT_FALSE(fs::exists(path)) << "dropped before it was handed over";
    // A link in the folder's place: no package.
    fs::remove_all(folder_);
    fs::create_directories(scratch_ + "/elsewhere");
    // The link leads to a folder of this same user and is refused all the same, since the link
    // itself is examined. The constructor then gives up without trying other names.
    fs::create_directory_symlink(scratch_ + "/elsewhere", folder_);
    CCasebookPackage linked;
    EXPECT_FALSE(linked.HasZip());
    EXPECT_TRUE(fs::is_empty(scratch_ + "/elsewhere"));
    CStr out(256);
    // Without an open zip this call and the next return false at their first check.
    EXPECT_FALSE(linked.Finalize(out));
    EXPECT_FALSE(linked.AddFile(kFileIssueDocument, "ReportedIssue.xml", "x", 1));
}

TEST_F(PackageTest, AHundredAttachmentsOfOneNameAndNoMore) {
    const std::string file = File("same.txt", "x");
    CCasebookPackage package;
    ASSERT_TRUE(package.HasZip());
    // The names become same.txt and same-01.txt to same-99.txt, the 100 forms that MakeUniqueName
    // tries.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(package.AddFile(kFileAttachment, "same.txt", file.c_str())) << i;
    EXPECT_EQ(package.RelationshipCount(), 100u);
    // Every form of the name is taken, and the tables are full: the next is left out, not written.
    EXPECT_FALSE(package.AddFile(kFileAttachment, "same.txt", file.c_str()));
    // The issue document needs a relationship as well, and all 100 are used. It therefore has to
    // go in before attachments can fill the table.
    EXPECT_FALSE(package.AddFile(kFileIssueDocument, "ReportedIssue.xml", "x", 1));
    EXPECT_EQ(package.RelationshipCount(), 100u);
}

}  // namespace
