#include "Agent/AgentInstaller/Source/Base/InstallerHost.h"

#include <gtest/gtest.h>

namespace {

class CountingHost final : public InstallerHost {
public:
    void RequestHalt() override { ++requests; }
    bool IsHaltRequested() const override { return requests > 0; }
    void Reset() override { requests = 0; }
    int requests = 0;
};

}  // namespace

TEST(InstallerHost, ARegisteredHostTakesTheRequestsAndWithoutOneTheStandInKeepsItsOwnFlag) {
    InstallerHost& previous = GetInstallerHost();
    CountingHost host;
    SetInstallerHost(&host);
    GetInstallerHost().RequestHalt();
    EXPECT_EQ(host.requests, 1);
    EXPECT_TRUE(GetInstallerHost().IsHaltRequested());

    SetInstallerHost(nullptr);
    InstallerHost& standIn = GetInstallerHost();
    EXPECT_NE(&standIn, &host);
    standIn.Reset();
    EXPECT_FALSE(standIn.IsHaltRequested());
    standIn.RequestHalt();
    EXPECT_TRUE(GetInstallerHost().IsHaltRequested());
    EXPECT_EQ(host.requests, 1) << "the stand-in answers once the host is gone";
    standIn.Reset();
    EXPECT_FALSE(GetInstallerHost().IsHaltRequested());

    SetInstallerHost(&previous == &standIn ? nullptr : &previous);
}
