// The condition part of the install-script reader: the stack of open "if"
// elements in one word, bit 0 for the innermost; a bit of 1 means that the
// branch being read is not taken. Its actions are the "if", "then" and
// "else" entries of the element table.
#pragma once

#include <cstdint>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

class ComparisonParser {
public:
    // Deepest "if" nesting the one-word condition stack holds.
    static constexpr int kMaximumConditionDepth = 32;

    virtual ~ComparisonParser() = default;

    InstallerStatus PushCondition(const char** attributes);
    InstallerStatus PopCondition(const char** attributes);
    InstallerStatus InvertCondition(const char** attributes);

    // An enclosing branch is not taken, or the nesting went past what the stack holds.
    bool IsConditionSkipping() const { return conditions_ != 0 || conditionDepth_ > kMaximumConditionDepth; }

protected:
    // The document line being read, for the messages.
    virtual uint32_t ReadingLine() const = 0;

private:
    uint32_t conditions_ = 0;
    int conditionDepth_ = 0;
};
