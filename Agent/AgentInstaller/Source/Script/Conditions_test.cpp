#include "Agent/AgentInstaller/Source/Script/Conditions.h"

#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Script/AttributeParser.h"
#include "Platform/CoreServices/SystemVersion.h"

namespace {

class ConditionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetConditions().ClearAll();
        GetSymbols().Clear();
        GetInstallerProductData().Clear();
        GetInstallerLocalization().Clear();
    }
    void TearDown() override {
        SetUp();
        SetProductSpecifics(nullptr);
        Vexmoor::Platform::CoreServices::SetSystemVersionNumbers(nullptr);
    }

    static bool If(std::vector<const char*> attributes, InstallerStatus* status = nullptr) {
        attributes.push_back(nullptr);
        bool value = false;
        InstallerStatus s = ConditionEvaluator::Evaluate(attributes.data(), &value);
        if (status) *status = s;
        return value;
    }
};

struct Product : BaseProductSpecific {
    void SetInstallConditions() override { GetConditions().SetSystem("CleanInstall", true); }
};

}  // namespace

TEST_F(ConditionsTest, IfElementsBindLeftToRight) {
    Conditions& c = GetConditions();
    struct Case {
        std::vector<const char*> attributes;
        bool expected;
    };
    // A and C set, B not.
    c.SetSystem("A", true);
    c.SetRun("C", true);
    const Case cases[] = {
        {{"true_condition", "A", "and_true_condition", "B", "or_true_condition", "C"},
         true},  // ((A and B) or C)
        {{"true_condition", "A", "and_true_condition", "B", "or_true_condition", "B"}, false},
        {{"true_condition", "B", "or_true_condition3", "A", "and_false_condition", "B"}, true},
        {{"and_true_condition", "A"}, false},  // an and-rule first
        {{"false_condition", "Win32"}, true},
        {{"false_condition", "A", "or_false_condition9", "C"}, false},
        {{"true_condition", "A", "and_true_condition1", "C", "and_true_condition2", "A"}, true},
        {{"true_condition", "{Name}"}, true},  // the name through the main table
    };
    GetSymbols().Set("Name", "C");
    for (const Case& k : cases) {
        std::string text;
        for (size_t i = 0; i < k.attributes.size(); i += 2)
            text += std::string(k.attributes[i]) + "=" + k.attributes[i + 1] + " ";
        EXPECT_EQ(If(k.attributes), k.expected) << text;
    }
    c.ClearRun();
    EXPECT_FALSE(c.IsSet("C"));
    c.SetRun("XHasChanged", true);
    EXPECT_TRUE(c.HasChanged("X"));
}

TEST_F(ConditionsTest, UnknownAttributesGiveTheLaterMessageAndTheFirstCode) {
    InstallerStatus s;
    EXPECT_TRUE(If({"bogus", "x", "true_condition", "MacOS", "other", "y"}, &s) == false);
    EXPECT_EQ(s.Severity(), kSeverityError);
    EXPECT_EQ(s.Message(), "Unrecognized attribute \"other\". (AttributeParser::Parse)");
    EXPECT_EQ(s.Code(), kCodeGeneric);

    struct Target {
        void* vtableRoom = nullptr;  // the member-pointer call may look for a virtual table
        InstallerStatus Size(const char*) { return InstallerStatus(kSeverityError, "bad size", {105, "1"}); }
    };
    AttributeParser<Target> parser({{"size", &Target::Size}});
    Target t;
    const char* attributes[] = {"size", "1", "nope", "2", nullptr};
    s = parser.ParseAll(t, attributes);
    EXPECT_EQ(s.Message(), "Unrecognized attribute \"nope\". (AttributeParser::Parse)");
    EXPECT_EQ(s.Code(), 105);
}

TEST_F(ConditionsTest, InitSystemFromTheMachinesFigures) {
    struct Case {
        const char* ram;        // MacOS_SuggestedRAM
        const char* ramOld;     // SuggestedRAM
        const char* mhz;        // Intel_SuggestedMHz
        SystemFigures figures;  // memory, Hz, processors
        bool enoughRam;
        bool enoughCpu;
    };
    const uint64_t MiB = 1 << 20;
    const Case cases[] = {
        {nullptr, nullptr, nullptr, {0, 0, 1}, true, true},  // no RAM symbols: always enough
        {"2048", nullptr, "2000", {2048 * MiB, 1'980'000'000, 1}, true, true},  // +20 MHz reaches 2000
        {"2048", nullptr, "2000", {2047 * MiB, 1'979'999'999, 1}, false, false},
        {"0", "1024", "3000", {1023 * MiB, 1'000'000'000, 2}, false, true},  // the old RAM symbol; two
                                                                             // processors
        {"junk", "1024", nullptr, {1024 * MiB, 0, 1}, true, true},
    };
    for (const Case& c : cases) {
        GetConditions().ClearAll();
        GetInstallerProductData().Clear();
        if (c.ram) GetInstallerProductData().Set("MacOS_SuggestedRAM", c.ram);
        if (c.ramOld) GetInstallerProductData().Set("SuggestedRAM", c.ramOld);
        if (c.mhz) GetInstallerProductData().Set("Intel_SuggestedMHz", c.mhz);
        GetConditions().InitSystem(c.figures);
        EXPECT_EQ(GetConditions().IsSet("EnoughRAM"), c.enoughRam) << (c.ram ? c.ram : "-");
        EXPECT_EQ(GetConditions().IsSet("EnoughCPU"), c.enoughCpu) << (c.mhz ? c.mhz : "-");
        EXPECT_TRUE(GetConditions().IsSet("MacOS"));
        EXPECT_TRUE(GetConditions().IsSet("IsAdmin"));
        EXPECT_TRUE(GetConditions().IsSet("SupportedOS")) << "the stand-in meets every requirement";
        EXPECT_TRUE(GetConditions().IsSet("RecommendedOS"));
    }
}

TEST_F(ConditionsTest, SystemVersionsAndTheProductHook) {
    GetInstallerProductData().Set("MacOS_SupportedOS", "10,5,8");
    GetInstallerProductData().Set("MacOS_RecommendedOS", "10,6,3");
    SetProductSpecifics(std::make_unique<Product>());
    struct Case {
        Vexmoor::Platform::CoreServices::SystemVersionNumbers running;
        bool supportedSet, recommendedSet;
    };
    for (const Case& c :
         {Case{{10, 6, 0}, true, false}, Case{{10, 4, 11}, false, false}, Case{{10, 6, 3}, true, true}}) {
        Vexmoor::Platform::CoreServices::SetSystemVersionNumbers(&c.running);
        GetConditions().ClearAll();
        GetConditions().InitSystem(SystemFigures{});
        EXPECT_EQ(GetConditions().IsSet("SupportedOS"), c.supportedSet) << c.running.minor;
        EXPECT_EQ(GetConditions().IsSet("RecommendedOS"), c.recommendedSet) << "only on a supported system";
        EXPECT_TRUE(GetConditions().IsSet("CleanInstall"));
    }
}
