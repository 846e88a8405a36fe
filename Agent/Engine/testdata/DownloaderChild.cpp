// A download through the engine in a process of its own, for the test that kills it: one
// DownloaderObj on a session on the loopback, rate-limited when asked, run until the session
// released the finished torrent's files. Exits 0 when the download ended without an error code,
// 1 when it did not start, 2 when it ended with a code, 4 for bad arguments.
//   DownloaderChild <torrent file> <save path> <listen port> [bytes per second]
#include <cstdlib>
#include <string>

#include "Agent/Engine/DownloadEngine.h"
#include "Agent/Engine/DownloaderObj.h"
#include "Agent/Engine/StatusInfo.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Settings/StoredSettings.h"

int main(int argc, char** argv) {
    if (argc < 4) return 4;
    const std::string logs = std::string(argv[2]) + "-logs";
    Agent::SetLogFolder(logs.c_str());
    Agent::SessionOptions options;
    options.listenAddress = "127.0.0.1";
    options.networkFeatures = false;
    Agent::DownloadEngine::SetSessionOptions(options);
    AgentTest::StoreSettings({{"ListenPortMin", argv[3]}, {"ListenPortMax", argv[3]}});
    Agent::DownloadEngine* engine = Agent::DownloadEngine::Create();
    engine->SignalStart();
    auto* task = new Agent::DownloaderObj(argv[1], argv[2], nullptr);
    task->AddRef();
    if (argc > 4) task->SetRateLimit(1, std::atof(argv[4]));
    auto* status = new Agent::StatusInfo;
    status->AddRef();
    task->SetStatus(status);
    int result = task->Run() != 0 ? 1 : status->GetCode() != 0 || status->GetProgress() < 1.0 ? 2 : 0;
    task->Release();
    status->Release();
    engine->Release();
    return result;
}
