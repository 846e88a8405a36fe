#include "Agent/AgentInstaller/Source/Operations/ComparisonParser.h"

#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"

using InstallerUtil::FormatLocalized;

InstallerStatus ComparisonParser::PushCondition(const char** attributes) {
    if (conditionDepth_ >= kMaximumConditionDepth) {
        ++conditionDepth_;
        return InstallerStatus::Error(
            FormatLocalized("An if tag on line %u is nested more than 32 deep. {ContactTechSupport} "
                            "(FileListParser::PushCondition)",
                            ReadingLine()));
    }
    bool taken = false;
    InstallerStatus status = ConditionEvaluator::Evaluate(attributes, &taken);
    // A condition that could not be evaluated hides its body, so the stack stays balanced.
    if (status.IsFailure()) taken = false;
    conditions_ = conditions_ << 1 | (taken ? 0u : 1u);
    ++conditionDepth_;
    return status;
}

InstallerStatus ComparisonParser::PopCondition(const char**) {
    if (conditionDepth_ == 0) return {};
    if (conditionDepth_-- > kMaximumConditionDepth) return {};
    conditions_ >>= 1;
    return {};
}

InstallerStatus ComparisonParser::InvertCondition(const char**) {
    if (conditionDepth_ > kMaximumConditionDepth) return {};
    conditions_ ^= 1u;
    return {};
}
