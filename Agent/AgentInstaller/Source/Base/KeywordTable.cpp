/*
 * Stores and finds names in a hash map; a null name is ignored when adding and never found.
 */
#include "Agent/AgentInstaller/Source/Base/KeywordTable.h"

void KeywordTable::Add(const char* name, int32_t number) {
    if (name) table_.emplace(name, number);
}

bool KeywordTable::Lookup(const char* name, int32_t* out) const {
    if (!name) return false;
    auto it = table_.find(name);
    if (it == table_.end()) return false;
    if (out) *out = it->second;
    return true;
}
