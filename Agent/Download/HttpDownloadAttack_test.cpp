// Downloads into a text from a server that lies about the length or sends without end: the
// transfer fails at the limit of a text download and the text never grows past it.
#include <gtest/gtest.h>

#include <string>

#include "Agent/Download/HttpDownload.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/Settings/StoredSettings.h"
#include "Packages/URL/DownloadURL.h"
#include "Packages/URL/testdata/TestHttpServer.h"

namespace Agent {
namespace {

using Vexmoor::URL::ServerList;
using Vexmoor::URL::ServerListForm;
using Vexmoor::URL::TestSupport::Reply;
using Vexmoor::URL::TestSupport::TestHttpServer;

class HttpDownloadAttackTest : public ::testing::Test {
protected:
    void SetUp() override {
        Vexmoor::URL::SetDeliverable(Vexmoor::URL::Deliverable::Agent);
        AgentTest::StoreSettings(
            {{"url_timeout", "60000"}, {"url_connection_timeout", "1000"}, {"url_retry", "1"}});
        list = new ServerList(ServerListForm::Agent);
        list->AddRef();
        list->AddServer(server.Url("/").c_str());
    }
    void TearDown() override {
        list->Release();
        Vexmoor::URL::SetDeliverable(Vexmoor::URL::Deliverable::Bootstrapper);
    }

    AgentTest::ScopedLogFolder logs;
    TestHttpServer server;
    ServerList* list = nullptr;
};

TEST_F(HttpDownloadAttackTest, ATextStopsAtTheLimit) {
    const std::string over(size_t(kTextDownloadLimit) + 1, 'x');
    Reply announced = Reply::Text(over);
    Reply unannounced = Reply::Text(over);
    unannounced.omitLength = true;
    // A length no memory holds, then two bytes: reserving it threw out of the transfer thread.
    Reply lying;
    lying.raw = "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999\r\nConnection: close\r\n\r\n{}";
    server.On("/announced", announced);
    server.On("/unannounced", unannounced);
    server.On("/lying", lying);
    const std::string exact(size_t(kTextDownloadLimit), 'y');
    server.On("/exact", Reply::Text(exact));

    testing::internal::CaptureStdout();
    for (const char* path : {"announced", "unannounced"}) {
        SCOPED_TRACE(path);
        std::string text;
        EXPECT_FALSE(DownloadTo(&text, list, path, nullptr, nullptr));
        EXPECT_LE(text.size(), kTextDownloadLimit);
    }
    std::string text;
    DownloadTo(&text, list, "lying", nullptr, nullptr);
    EXPECT_EQ(text, "{}");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Download failed to write: text longer than the limit of a text download\n"),
              std::string::npos)
        << out.substr(0, 2000);

    text.clear();
    EXPECT_TRUE(DownloadTo(&text, list, "exact", nullptr, nullptr));
    EXPECT_EQ(text.size(), exact.size());
}

}  // namespace
}  // namespace Agent
