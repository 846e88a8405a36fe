#include "Launcher/Core/Game.h"

#include <gtest/gtest.h>

#include <QString>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Kestrin {
// The test's stand-in for a product's specifics: it remembers its code.
class BaseProductSpecific {
public:
    explicit BaseProductSpecific(std::string code) : code(std::move(code)) {}
    std::string code;
};
}  // namespace Kestrin

namespace {

using namespace Kestrin;

std::atomic<int> g_created{0};
std::atomic<int> g_destroyed{0};

BaseProductSpecific* CreateSpecific(const QString& code) {
    ++g_created;
    return new BaseProductSpecific(code.toStdString());
}
void DestroySpecific(BaseProductSpecific* specific) {
    ++g_destroyed;
    delete specific;
}

class GameRegistryTest : public testing::Test {
protected:
    void SetUp() override {
        GameRegistry::Teardown();
        SetProductSpecificFactory({&CreateSpecific, &DestroySpecific});
        g_created = 0;
        g_destroyed = 0;
    }
    void TearDown() override {
        GameRegistry::Teardown();
        SetProductSpecificFactory({});
    }
};

TEST_F(GameRegistryTest, TheCurrentGameIsOneRecordWithOneProductSpecifics) {
    GameRegistry::Instance().SetCurrentProductCode("DRV");
    Game* first = GetCurrentGame();
    Game* second = GetCurrentGame();
    EXPECT_EQ(first, second);
    EXPECT_EQ(g_created, 1);
    ASSERT_NE(first->productSpecific, nullptr);
    EXPECT_EQ(first->productSpecific->code, "DRV");
    EXPECT_EQ(GetCurrentProductSpecific(), first->productSpecific);
    EXPECT_EQ(first->productCode, "DRV");
    // A new record's values.
    EXPECT_EQ(first->installedVersion, 0u);
    EXPECT_FALSE(first->installed);
    EXPECT_TRUE(first->installLanguages.empty());
}

TEST_F(GameRegistryTest, ACopyKeepsItsListsAndSharesTheProductSpecifics) {
    GameRegistry::Instance().SetCurrentProductCode("DRV");
    Game* current = GetCurrentGame();
    current->installLanguages = {"enUS", "deDE"};
    current->installDir = "/Games/DRV";
    const Game copy = *current;
    current->installLanguages.push_back("frFR");
    current->installDir.clear();
    EXPECT_EQ(copy.installLanguages, (std::vector<std::string>{"enUS", "deDE"}));
    EXPECT_EQ(copy.installDir, "/Games/DRV");
    EXPECT_EQ(copy.productSpecific, current->productSpecific);
    { const Game dropped = copy; }  // a copy's end leaves the specifics alone
    EXPECT_EQ(g_destroyed, 0);
}

TEST_F(GameRegistryTest, TeardownFreesTheSpecificsAndANewRegistryStartsEmpty) {
    GameRegistry::Instance().SetCurrentProductCode("DRV");
    GetCurrentGame();
    GameRegistry::Instance().GetGame("TX2");
    GameRegistry::Teardown();
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_EQ(GameRegistry::Instance().GetCurrentProductCode(), "");
    // The empty code is looked up like any other.
    EXPECT_EQ(GetCurrentGame()->productCode, "");
    EXPECT_EQ(g_created, 3);
}

TEST_F(GameRegistryTest, WithoutAFactoryTheSpecificsStayNull) {
    SetProductSpecificFactory({});
    EXPECT_EQ(GameRegistry::Instance().GetGame("DRV")->productSpecific, nullptr);
    GameRegistry::Teardown();
}

TEST_F(GameRegistryTest, ThreadsAskingForANewCodeGetOneRecord) {
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<Game*> seen(kThreads);
    std::vector<std::thread> threads;
    GameRegistry& registry = GameRegistry::Instance();
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready < kThreads) std::this_thread::yield();
            seen[i] = registry.GetGame("M3");
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set<Game*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(g_created, 1);
}

}  // namespace
