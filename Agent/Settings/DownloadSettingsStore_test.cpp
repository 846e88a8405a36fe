#include "Agent/Settings/DownloadSettingsStore.h"

#include <gtest/gtest.h>

namespace Agent {
namespace {

// A configuration over the Agent's store: its defaults become values of the run, never part of
// the document that /agent saves, and values of a later document win where they are read again.
TEST(DownloadSettingsStore, AConfigurationWritesItsDefaultsIntoTheAgentStore) {
    Settings settings;
    settings.SetXml(R"(<config><setting name="MaxPexPeers" value="40"/></config>)");
    DownloadSettingsStore store(settings);
    Downloader::Configuration configuration(store, "1.0");
    EXPECT_EQ(Settings::GetString(settings, "ConnectionsLimit", "-"), "50");
    EXPECT_EQ(Settings::GetString(settings, "MaxPexPeers", "-"), "40");
    EXPECT_EQ(Settings::GetInt(settings, "ListenPortMin", 0), 6881);
    EXPECT_EQ(settings.GetXml(), R"(<config><setting name="MaxPexPeers" value="40"/></config>)");

    settings.SetXml(
        R"(<config><setting name="ListenPortMin" value="7100"/><setting name="ConnectionSpeed" value="2"/>)"
        R"(</config>)");
    EXPECT_EQ(configuration.GetListenPorts().first, 6881);
    EXPECT_EQ(configuration.GetIntSetting(Downloader::kConnectionSpeed).value, 2);
    EXPECT_EQ(configuration.GetIntSetting(Downloader::kConnectionsLimit).value, 100);
}

}  // namespace
}  // namespace Agent
