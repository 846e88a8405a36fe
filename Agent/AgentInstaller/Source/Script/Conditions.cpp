#include "Agent/AgentInstaller/Source/Script/Conditions.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Script/AttributeParser.h"

namespace {
Vexmoor::Using::ScopedUse g_conditionsModule("Conditions", nullptr, {"Vexmoor::Memory"});
}  // namespace

Conditions::Conditions() : use_("Conditions"), system_(8), run_(8) {}

void Conditions::SetSystem(const char* name, bool on) {
    if (!name) return;
    std::lock_guard<std::mutex> guard(lock_);
    if (on)
        system_.insert(name);
    else
        system_.erase(name);
}

void Conditions::SetRun(const char* name, bool on) {
    if (!name) return;
    std::lock_guard<std::mutex> guard(lock_);
    if (on)
        run_.insert(name);
    else
        run_.erase(name);
}

void Conditions::ClearRun() {
    std::lock_guard<std::mutex> guard(lock_);
    run_.clear();
}

void Conditions::ClearAll() {
    std::lock_guard<std::mutex> guard(lock_);
    run_.clear();
    system_.clear();
}

bool Conditions::IsSet(const char* name) const {
    if (!name) return false;
    std::lock_guard<std::mutex> guard(lock_);
    return system_.count(name) || run_.count(name);
}

bool Conditions::HasChanged(const char* name) const {
    return IsSet((std::string(name ? name : "") + "HasChanged").c_str());
}

void Conditions::InitSystem() {
    InitSystem(GetSystemFigures());
}

void Conditions::InitSystem(const SystemFigures& figures) {
    SetSystem("MacOS", true);
    if (IsAdmin()) SetSystem("IsAdmin", true);
    if (IsSupportedOS()) {
        SetSystem("SupportedOS", true);
        if (IsRecommendedOS()) SetSystem("RecommendedOS", true);
    }
    const SymbolTable& data = GetInstallerProductData();
    int64_t ram = std::atoi(data.Expand("{MacOS_SuggestedRAM}").c_str());
    if (ram == 0) ram = std::atoi(data.Expand("{SuggestedRAM}").c_str());
    if (int64_t(figures.physicalMemory >> 20) >= ram) SetSystem("EnoughRAM", true);
    const int64_t mhz = std::atoi(data.Expand("{Intel_SuggestedMHz}").c_str());
    if (int64_t((figures.cpuFrequency + 20'000'000) / 1'000'000) >= mhz || figures.cpuCount > 1)
        SetSystem("EnoughCPU", true);
    if (BaseProductSpecific* product = GetProductSpecifics()) product->SetInstallConditions();
}

Conditions& GetConditions() {
    static Conditions conditions;
    return conditions;
}

namespace {

const AttributeParser<ConditionEvaluator>& ComparisonTable() {
    static const AttributeParser<ConditionEvaluator> table = [] {
        using E = ConditionEvaluator;
        static std::vector<std::string> names;
        std::vector<AttributeParser<E>::Entry> entries;
        auto add = [&](const std::string& name, AttributeParser<E>::Setter setter) {
            names.push_back(name);
            entries.push_back({nullptr, setter});
        };
        add("true_condition", &E::OrSet);
        add("or_true_condition", &E::OrSet);
        for (int i = 1; i <= 9; ++i) add("or_true_condition" + std::to_string(i), &E::OrSet);
        add("false_condition", &E::OrNotSet);
        add("or_false_condition", &E::OrNotSet);
        for (int i = 1; i <= 9; ++i) add("or_false_condition" + std::to_string(i), &E::OrNotSet);
        add("and_true_condition", &E::AndSet);
        for (int i = 1; i <= 9; ++i) add("and_true_condition" + std::to_string(i), &E::AndSet);
        add("and_false_condition", &E::AndNotSet);
        for (int i = 1; i <= 9; ++i) add("and_false_condition" + std::to_string(i), &E::AndNotSet);
        // The names live in the static vector, which no longer grows.
        for (size_t i = 0; i < entries.size(); ++i) entries[i].name = names[i].c_str();
        return AttributeParser<E>(entries.data(), entries.data() + entries.size());
    }();
    return table;
}

bool Test(const char* name) {
    return GetConditions().IsSet(GetSymbols().Expand(name).c_str());
}

}  // namespace

InstallerStatus ConditionEvaluator::Evaluate(const char** attributes, bool* result) {
    ConditionEvaluator evaluator;
    InstallerStatus status = ComparisonTable().ParseAll(evaluator, attributes);
    if (result) *result = evaluator.value_;
    return status;
}

// Each rule acts only when it can change the value: or-rules while it is false, and-rules while it is true.
InstallerStatus ConditionEvaluator::OrSet(const char* name) {
    if (!value_) value_ = Test(name);
    return {};
}

InstallerStatus ConditionEvaluator::OrNotSet(const char* name) {
    if (!value_) value_ = !Test(name);
    return {};
}

InstallerStatus ConditionEvaluator::AndSet(const char* name) {
    if (value_) value_ = Test(name);
    return {};
}

InstallerStatus ConditionEvaluator::AndNotSet(const char* name) {
    if (value_) value_ = !Test(name);
    return {};
}

bool CheckSystemRequirements() {
    if (BaseProductSpecific* specifics = GetProductSpecifics(); specifics && specifics->SkipsSystemCheck())
        return true;
    Conditions& conditions = GetConditions();
    InstallerMessages& messages = GetInstallerMessages();
    if (conditions.IsSet("SupportedOS")) {
        // A missing recommended system or processor alone changes nothing the client sees.
        if (!conditions.IsSet("EnoughRAM")) {
            messages.SetErrorMessage(2512, "");
            messages.SetRequirementTexts("", "", "MacOSXRequiredMemory");
        }
        return true;
    }
    messages.SetRequirementTexts("NewerOperatingSystem", "", "");
    messages.SetErrorMessage(2511, "");
    return false;
}
