#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>

#include "DriverCheckFixture.h"
#include "NginxServer.h"
#include "TestHttpServer.h"

namespace {

using namespace DriverCheckTest;
using Vexmoor::URL::TestSupport::NginxServer;
using Vexmoor::URL::TestSupport::Reply;
using Vexmoor::URL::TestSupport::TestHttpServer;

class DriverInfoFile : public Fixture {};

TEST_F(DriverInfoFile, TheServersAnswerThenTheCacheWhenUnchanged) {
    NginxServer nginx;
    if (!nginx.Available()) GTEST_SKIP() << nginx.Reason();
    std::filesystem::create_directories(nginx.DocumentPath("update"));
    const std::string first = "OSX:VIDEO:RAM:*:256-|POOR_PERFORMANCE|http://support.example/ram\n";
    nginx.WriteDocument("update/DRV-video-enUS.txt", first);
    ServeRulesFrom(nginx.Url(""));

    // 200: the body becomes the cache, its date the next request's condition.
    EXPECT_EQ(UpdateDriverInfoFile(game_), first);
    EXPECT_EQ(ReadText(CachePath()), first);
    const std::string date = Setting("modifieddate").toStdString();
    EXPECT_NE(date.find("GMT"), std::string::npos) << date;

    // 304: what the cache holds, even when it differs from the server's file.
    const std::string cached = "OSX:VIDEO:RAM:*:128-|POOR_PERFORMANCE|http://support.example/cached\n";
    WriteText(CachePath(), cached);
    EXPECT_EQ(UpdateDriverInfoFile(game_), cached);
    const std::string log = nginx.WaitForAccessLog([](const std::string& text) {
        return text.find("GET /update/DRV-video-enUS.txt 304") != std::string::npos;
    });
    EXPECT_NE(log.find("GET /update/DRV-video-enUS.txt 200\nGET /update/DRV-video-enUS.txt 304"),
              std::string::npos)
        << log;

    // A newer file on the server is fetched again and replaces the cache.
    const std::string second = first + "OSX:VIDEO:DEVICE:10DE:0A29|DRIVER_INCOMPATIBLE|http://x\n";
    nginx.WriteDocument("update/DRV-video-enUS.txt", second);
    struct utimbuf later = {time(nullptr) + 60, time(nullptr) + 60};
    ASSERT_EQ(utime(nginx.DocumentPath("update/DRV-video-enUS.txt").c_str(), &later), 0);
    EXPECT_EQ(UpdateDriverInfoFile(game_), second);
    EXPECT_EQ(ReadText(CachePath()), second);
    EXPECT_NE(Setting("modifieddate").toStdString(), date);
}

TEST_F(DriverInfoFile, AnswersThatGiveNoRules) {
    struct Case {
        const char* name;
        bool cached;  // a cache (and a date) from an earlier download
        int status;
    } cases[] = {
        {"not modified without a cache", false, 304},
        {"not found, cache kept unused", true, 404},
        {"server error, cache kept unused", true, 500},
        {"forbidden", false, 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        server.On(RulesPath(), Reply::Text(c.status == 304 ? "" : "error page", c.status));
        ServeRulesFrom(server.Base());
        std::filesystem::remove_all(support_);
        if (c.cached) {
            std::filesystem::create_directories(support_);
            WriteText(CachePath(), "OSX:VIDEO:RAM:*:1+|GOOD|\n");
            DriverCheck::StoreModifiedDate("Mon, 01 Jan 2024 00:00:00 GMT", game_);
        }
        EXPECT_EQ(UpdateDriverInfoFile(game_), "");
        EXPECT_EQ(server.RequestCount(), 1u);
        EXPECT_EQ(server.LastRequest().Header("If-Modified-Since"),
                  c.cached ? "Mon, 01 Jan 2024 00:00:00 GMT" : "");
        // The cache is neither used nor touched by a failed download.
        if (c.cached)
            EXPECT_EQ(ReadText(CachePath()), "OSX:VIDEO:RAM:*:1+|GOOD|\n");
        else
            EXPECT_FALSE(std::filesystem::exists(CachePath()));
    }

    // No server at all.
    uint16_t port;
    {
        TestHttpServer gone;
        port = gone.Port();
    }
    ServeRulesFrom("http://127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(UpdateDriverInfoFile(game_), "");
}

TEST_F(DriverInfoFile, TheConditionGoesOnlyWithACacheAndADate) {
    TestHttpServer server;
    Reply reply = Reply::Text("rules\n");
    server.On(RulesPath(), reply);
    ServeRulesFrom(server.Base());

    // A date in the store without a cache file asks unconditionally.
    DriverCheck::StoreModifiedDate("Tue, 02 Jan 2024 00:00:00 GMT", game_);
    EXPECT_EQ(UpdateDriverInfoFile(game_), "rules\n");
    EXPECT_FALSE(server.LastRequest().HasHeader("If-Modified-Since"));
    // That answer had no "Last-Modified": the date is emptied, so the next ask is unconditional
    // although the cache now exists.
    EXPECT_EQ(Setting("modifieddate"), "");
    EXPECT_EQ(UpdateDriverInfoFile(game_), "rules\n");
    EXPECT_FALSE(server.LastRequest().HasHeader("If-Modified-Since"));

    reply.headers.emplace_back("Last-Modified", "Wed, 03 Jan 2024 00:00:00 GMT");
    server.On(RulesPath(), reply);
    EXPECT_EQ(UpdateDriverInfoFile(game_), "rules\n");
    EXPECT_EQ(Setting("modifieddate"), "Wed, 03 Jan 2024 00:00:00 GMT");
    EXPECT_EQ(UpdateDriverInfoFile(game_), "rules\n");
    EXPECT_EQ(server.LastRequest().Header("If-Modified-Since"), "Wed, 03 Jan 2024 00:00:00 GMT");
}

TEST_F(DriverInfoFile, AFailedWriteKeepsTheFormerCacheAndDropsTheDate) {
    TestHttpServer server;
    Reply old = Reply::Text("OSX:VIDEO:RAM:*:1+|GOOD|\n");
    old.headers.emplace_back("Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT");
    server.On(RulesPath(), old);
    ServeRulesFrom(server.Base());
    ASSERT_EQ(UpdateDriverInfoFile(game_), old.body);
    ASSERT_EQ(Setting("modifieddate"), "Mon, 01 Jan 2024 00:00:00 GMT");

    // The new file is larger than the process may write: the write comes out short.
    Reply newer = Reply::Text(std::string(64 * 1024, 'x') + "\n");
    newer.headers.emplace_back("Last-Modified", "Fri, 05 Jan 2024 00:00:00 GMT");
    server.On(RulesPath(), newer);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string text = UpdateDriverInfoFile(game_);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

    // The former cache whole, no piece of the new one, and no date that a "not modified" could
    // answer to.
    EXPECT_EQ(text, old.body);
    EXPECT_EQ(ReadText(CachePath()), old.body);
    EXPECT_EQ(Setting("modifieddate"), "");
    for (const auto& entry : std::filesystem::directory_iterator(support_))
        EXPECT_EQ(entry.path().filename(), "DRV-driverinfo.txt") << "left behind: " << entry.path();
    EXPECT_EQ(UpdateDriverInfoFile(game_), newer.body);
    EXPECT_FALSE(server.LastRequest().HasHeader("If-Modified-Since"));
}

TEST_F(DriverInfoFile, TheCacheIsTextUpToItsFirstZeroByte) {
    TestHttpServer server;
    server.On(RulesPath(), Reply::Text(std::string("first line\n\0hidden", 18)));
    ServeRulesFrom(server.Base());
    EXPECT_EQ(UpdateDriverInfoFile(game_), "first line\n");
    EXPECT_EQ(ReadText(CachePath()).size(), 18u);  // stored as it came
}

TEST_F(DriverInfoFile, NamesAndPaths) {
    // The settings name keeps the first product asked.
    Kestrin::Game other("T2");
    EXPECT_EQ(DriverCheck::GetSettingsName(game_), "Launcher.DriverInfo-DRV");
    EXPECT_EQ(DriverCheck::GetSettingsName(&other), "Launcher.DriverInfo-DRV");

    EXPECT_EQ(DriverCheck::GetDriverInfoPath(game_), CachePath().string());
    EXPECT_EQ(DriverCheck::GetDriverInfoPath(&other), (support_ / "T2-driverinfo.txt").string());
    // A code that would reach out of the support folder has no cache.
    for (const char* code : {"../DRV", "a/b", "..", ""}) {
        Kestrin::Game odd(code);
        EXPECT_EQ(DriverCheck::GetDriverInfoPath(&odd), "") << code;
        EXPECT_FALSE(DriverCheck::WriteDriverInfoFile("x", 1, &odd)) << code;
    }
    EXPECT_FALSE(std::filesystem::exists(Folder() / "DRV-driverinfo.txt"));

    // Beside the bundle; outside one, the program's folder stands for the bundle.
    DriverCheck::SetSupportFolder(std::string());
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::filesystem::path program(self);
    EXPECT_EQ(DriverCheck::GetSupportFolder(), (program.parent_path().parent_path() / "Support").string());
    EXPECT_EQ(Kestrin::GetBundleFileName(), program.filename().string());

    DriverCheck::DeviceStatus d;
    d.deviceClass = 1;
    d.vendorId = 0x10DE;
    d.deviceId = 0xA29;
    d.driverVersion = Quad(0, 0, 0, 0);
    d.compatibility = 2;
    EXPECT_EQ(DriverCheck::GetWarnedKey(d), "1;10DE;0A29;0.0.0.0;2");
}

}  // namespace
