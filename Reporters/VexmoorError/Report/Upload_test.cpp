/*
 * Runs the upload code against a local IssueReceiver and checks the requests that arrive as well
 * as the returned bool. The fixture points XDG_RUNTIME_DIR at a scratch folder, so the package
 * folder can be inspected, and resets the global host after each test. Two tests fork a child that
 * enters its own network or mount namespace. The child reports through its exit code: 77 or 78
 * means that the namespace could not be set up and the test is skipped, 0 is success, and other
 * values name the step that failed.
 */
#include "Reporters/VexmoorError/Report/Upload.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "IssueReceiver.h"
#include "Reporters/VexmoorError/Report/Report.h"

namespace {

namespace fs = std::filesystem;
using Vexmoor::Publisher::IssueReceiver;

// A missing file reads as an empty string, so it shows up as a failed comparison rather than an
// error here.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Spells out the expected bytes instead of calling the upload code, so a change to the part's
// header is noticed. The file name is fixed, so it fits only uploads of a file called
// VexmoorError.zip.
std::string PartHead(const std::string& boundary) {
    return "--" + boundary +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"VexmoorError.zip\"\r\n"
           "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n";
}

class UploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "uploadXXXXXX").string();
        scratch_ = ::mkdtemp(pattern.data());
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // An unset variable and an empty one are both stored as "", and TearDown unsets the
        // variable in either case.
        oldRuntime_ = old != nullptr ? old : "";
        ::setenv("XDG_RUNTIME_DIR", scratch_.c_str(), 1);
        folder_ = scratch_ + "/Vexmoor Error";
    }
    void TearDown() override {
        if (oldRuntime_.empty()) {
            ::unsetenv("XDG_RUNTIME_DIR");
        } else {
            ::setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
        }
        // The override is a global of the process and would otherwise leak into the tests that
        // follow.
        SetIssueServiceHost("");
        fs::remove_all(scratch_);
    }
    // Files go below "files", apart from the package folder, which a test expects to be empty at
    // the end.
    std::string File(const std::string& name, const std::string& bytes) {
        const std::string path = scratch_ + "/files/" + name;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string scratch_, oldRuntime_, folder_;
};

TEST_F(UploadTest, AReportWithTwoAttachmentsArrivesWhole) {
    IssueReceiver receiver;
    ASSERT_NE(receiver.Port(), 0);
    std::string binary;
    // 7919 is odd, so any 256 successive steps give each byte value once, NUL included: the run
    // starts 0, 239, 222. Code that treated the data as text would cut it short.
    for (int i = 0; i < 70000; ++i) binary += char((i * 7919) & 0xFF);
    CReport report;
    report.SetFieldValue(kFieldProjectId, "3");
    report.SetFieldValue(kFieldSummary, "Frame time above budget");
    // AddAttachment returns the index of the new attachment, so the second one gives 1.
    ASSERT_EQ(report.AddAttachment(File("Error.txt", "<Casebook.ProjectId> 3\n").c_str(), true), 0);
    ASSERT_EQ(report.AddAttachment(File("Crash.dmp", binary).c_str()), 1);
    report.SetHttpUrl(receiver.Url("/submit/3").c_str());

    // A fixed clock makes the boundary predictable, so the head and tail can be compared byte for
    // byte.
    ASSERT_TRUE(PostCasebookReportPackage(report, [] { return uint64_t(12345); }));
    ASSERT_TRUE(receiver.WaitForRequests(1));
    const IssueReceiver::Request request = receiver.Requests()[0];
    EXPECT_EQ(request.requestLine, "POST /submit/3 HTTP/1.1");
    EXPECT_EQ(request.Header("Content-Type"), "multipart/form-data; boundary=_boundary_12345");
    // libcurl may add "Expect: 100-continue" to a large post by itself; the empty header in the
    // upload code keeps it out.
    EXPECT_EQ(request.Header("Expect"), "");
    const std::string head = PartHead("_boundary_12345");
    const std::string tail = "\r\n--_boundary_12345--\r\n";
    // Must be an ASSERT: with a shorter body the unsigned subtractions below would wrap.
    ASSERT_GT(request.body.size(), head.size() + tail.size());
    EXPECT_EQ(request.body.substr(0, head.size()), head);
    EXPECT_EQ(request.body.substr(request.body.size() - tail.size()), tail);

    // The zip that arrived, unpacked by an independent reader, holds the files byte for byte.
    const std::string zip = scratch_ + "/arrived.zip";
    std::ofstream(zip, std::ios::binary)
        << request.body.substr(head.size(), request.body.size() - head.size() - tail.size());
    const std::string out = scratch_ + "/unpacked";
    // Needs the unzip tool on the machine; a non-zero exit, also when it is missing, stops the
    // test.
    ASSERT_EQ(std::system(("unzip -qq '" + zip + "' -d '" + out + "'").c_str()), 0);
    EXPECT_EQ(ReadAll(out + "/Error.txt"), "<Casebook.ProjectId> 3\n");
    EXPECT_EQ(ReadAll(out + "/Crash.dmp"), binary);
    EXPECT_NE(ReadAll(out + "/ReportedIssue.xml").find("<Summary>Frame time above budget</Summary>"),
              std::string::npos);
    // The package does not stay behind.
    EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(UploadTest, EachSecondHasItsBoundary) {
    IssueReceiver receiver;
    const std::string file = File("VexmoorError.zip", "PK zip bytes");
    // The clock is passed in, so two posts made within the same real second still get different
    // boundaries.
    for (uint64_t second : {1ull, 2ull}) {
        ASSERT_TRUE(HttpPostFile(file.c_str(), receiver.Url("/submit").c_str(), [second] { return second; }));
    }
    ASSERT_TRUE(receiver.WaitForRequests(2));
    const auto requests = receiver.Requests();
    EXPECT_EQ(requests[0].Header("Content-Type"), "multipart/form-data; boundary=_boundary_1");
    EXPECT_EQ(requests[1].Header("Content-Type"), "multipart/form-data; boundary=_boundary_2");
    EXPECT_EQ(requests[1].body, PartHead("_boundary_2") + "PK zip bytes\r\n--_boundary_2--\r\n");
    // The number is the start of 2026: 9131 days of 86400 seconds after 2001-01-01.
    EXPECT_GT(SecondsSinceReferenceDate(), 788918400u) << "past 2026";
}

TEST_F(UploadTest, OnlyAnAnswerBelow400CountsAsSent) {
    IssueReceiver receiver;
    const std::string file = File("VexmoorError.zip", "zip");
    struct Case {
        int status;  // 0: no answer
        bool sent;
    };
    // 399 and 400 stand on either side of the limit. The 0 row has the receiver give no answer at
    // all, which must count as not sent.
    const Case cases[] = {{200, true},  {201, true},  {302, true},  {399, true},
                          {400, false}, {404, false}, {500, false}, {0, false}};
    for (const Case& c : cases) {
        if (c.status == 0) {
            receiver.AnswerNothing();
        } else {
            receiver.Answer(c.status);
        }
        EXPECT_EQ(HttpPostFile(file.c_str(), receiver.Url("/submit").c_str()), c.sent) << c.status;
    }
    // Every case's post arrives, the unanswered one too, though its client may have given up
    // before the receiver wrote it down.
    ASSERT_TRUE(receiver.WaitForRequests(std::size(cases)));
    // A file that cannot be read is not posted at all.
    receiver.Answer(200);
    // The three refused calls add nothing to this count. The post to "/after" then serves as a
    // marker: once it has arrived, a total of exactly one more shows that none of them reached the
    // receiver.
    const size_t before = receiver.Requests().size();
    EXPECT_FALSE(HttpPostFile((scratch_ + "/missing.zip").c_str(), receiver.Url("/submit").c_str()));
    EXPECT_FALSE(HttpPostFile(file.c_str(), ""));
    // The file exists and the URL is not empty, so the refusal comes from libcurl's protocol list.
    EXPECT_FALSE(HttpPostFile(file.c_str(), "file:///etc/passwd")) << "only HTTP";
    ASSERT_TRUE(HttpPostFile(file.c_str(), receiver.Url("/after").c_str()));
    ASSERT_TRUE(receiver.WaitForRequests(before + 1));
    EXPECT_EQ(receiver.Requests().size(), before + 1);
    EXPECT_EQ(receiver.Requests().back().requestLine, "POST /after HTTP/1.1");
}

TEST_F(UploadTest, DefaultAddressIsTheServicesSubmitPath) {
    SetIssueServiceHost("issues.example.test");
    CReport report;
    EXPECT_EQ(DefaultSubmitUrl(report), "http://issues.example.test:3724/submit");
    // Three states of the project are tried: no value set, an empty value and "3". The first two
    // must give the same address.
    report.SetFieldValue(kFieldProjectId, "");
    EXPECT_EQ(DefaultSubmitUrl(report), "http://issues.example.test:3724/submit");
    report.SetFieldValue(kFieldProjectId, "3");
    EXPECT_EQ(DefaultSubmitUrl(report), "http://issues.example.test:3724/submit/3");
    SetIssueServiceHost("");
    EXPECT_NE(IssueServiceHost().find(".invalid"), std::string::npos) << "the placeholder names no real host";
}

// The service's own port, in a network of the test's own.
TEST_F(UploadTest, WithoutAnAddressTheReportGoesToPort3724) {
    // A namespace change affects the calling process, so it is made in a child and the other tests
    // keep their network.
    const pid_t child = ::fork();
    if (child == 0) {
        // _exit ends the child at once, without the test framework's cleanup or exit handlers,
        // which belong to the parent.
        if (::unshare(CLONE_NEWNET) != 0) ::_exit(77);
        if (std::system("ip link set lo up") != 0) ::_exit(78);
        // Created after unshare so that it listens inside the new namespace, where a service using
        // 3724 on the machine is not in the way.
        IssueReceiver receiver(3724);
        if (receiver.Port() != 3724) ::_exit(10);
        SetIssueServiceHost("127.0.0.1");
        // No HTTP address is set on the report, so the default one is used, once with the project
        // in the path and once without.
        for (const char* project : {"3", ""}) {
            CReport report;
            report.SetFieldValue(kFieldProjectId, project);
            if (!PostCasebookReportPackage(report)) ::_exit(11);
        }
        if (!receiver.WaitForRequests(2)) ::_exit(12);
        const auto requests = receiver.Requests();
        if (requests[0].requestLine != "POST /submit/3 HTTP/1.1") ::_exit(13);
        if (requests[1].requestLine != "POST /submit HTTP/1.1") ::_exit(14);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Creating a namespace needs rights that many build machines do not grant, so this is a skip
    // and not a failure.
    if (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78)
        GTEST_SKIP() << "no private network namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

namespace {

// A temporary folder with no room left: the package cannot be finished, nothing is posted and no
// zip stays behind. The folder is a small tmpfs in a mount namespace of the test's own.
TEST(UploadReliability, AFullTemporaryFolderFailsThePostAndLeavesNoZip) {
    std::string pattern = (std::filesystem::temp_directory_path() / "uploadfullXXXXXX").string();
    const std::string scratch = ::mkdtemp(pattern.data());
    const std::string runtime = scratch + "/runtime";
    fs::create_directories(runtime);
    const std::string attachment = scratch + "/Crash.dmp";
    {
        std::string bytes(1 << 20, '\0');
        uint32_t x = 12345;
        // The top byte of a simple generator gives data that hardly compresses. A megabyte of
        // zeros would shrink to a small zip and might fit after all.
        for (char& c : bytes) c = char((x = x * 1103515245u + 12345u) >> 24);
        std::ofstream(attachment, std::ios::binary) << bytes;
    }
    // Made before the fork and kept by the parent. The child unshares only its mounts, so it could
    // still reach this port, and a post would be seen in the check at the end.
    IssueReceiver receiver;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0) ::_exit(77);
        // Making the mounts private first keeps the tmpfs from spreading to the rest of the
        // system; it disappears with the child's namespace.
        const std::string mount =
            "mount --make-rprivate / && mount -t tmpfs -o size=256k,mode=0700 tmpfs '" + runtime + "'";
        if (std::system(mount.c_str()) != 0) ::_exit(78);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // Fill what room there is.
        {
            std::ofstream filler(runtime + "/filler", std::ios::binary);
            const std::string block(4096, 'f');
            // Flushing after each block makes a full disk show in the stream's state at once,
            // which ends the loop. The bound of 1024 blocks is 4 MiB, well above the 256 KiB
            // available.
            for (int i = 0; i < 1024 && filler; ++i) filler << block << std::flush;
        }
        CReport report;
        report.SetHttpUrl(receiver.Url("/submit/3").c_str());
        if (report.AddAttachment(attachment.c_str()) != 0) ::_exit(10);
        if (PostCasebookReportPackage(report)) ::_exit(11);
        // Nothing but the filler is left in the package folder.
        for (const auto& entry : fs::recursive_directory_iterator(runtime))
            if (entry.is_regular_file() && entry.path().filename() != "filler") ::_exit(12);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78) GTEST_SKIP() << "no private mount namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // No wait is needed, as the child has already ended and its post call returned before that.
    EXPECT_EQ(receiver.Requests().size(), 0u) << "nothing was posted";
    fs::remove_all(scratch);
}

}  // namespace
