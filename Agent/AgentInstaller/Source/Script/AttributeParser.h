// Turns the attribute list of an install-script element into calls on an
// object: each attribute name selects a member setter that takes the value
// text. One parser per target class, built once from (name, setter) pairs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"
#include "Agent/AgentInstaller/Source/Base/KeywordTable.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"

template <class T>
class AttributeParser {
public:
    using Setter = InstallerStatus (T::*)(const char* value);
    struct Entry {
        const char* name;
        Setter setter;
    };
    static constexpr size_t kMaxEntries = 1024;

    // Names get entry numbers in list order; names past the 1024th are ignored.
    AttributeParser(std::initializer_list<Entry> entries) : AttributeParser(entries.begin(), entries.end()) {}
    AttributeParser(const Entry* begin, const Entry* end) {
        for (const Entry* p = begin; p != end; ++p) {
            const Entry& e = *p;
            if (!e.name || setters_.size() >= kMaxEntries) break;
            int32_t existing = 0;
            if (names_.Lookup(e.name, &existing)) continue;
            names_.Add(e.name, int32_t(setters_.size()));
            setters_.push_back(e.setter);
        }
    }

    // Calls the name's setter with the value; an unknown name is an error.
    InstallerStatus Parse(T& object, const char* name, const char* value) const {
        int32_t index = -1;
        if (!names_.Lookup(name, &index))
            return InstallerStatus::Error(InstallerUtil::FormatLocalized(
                "Unrecognized attribute \"%s\". (AttributeParser::Parse)", name));
        return (object.*setters_[size_t(index)])(value ? value : "");
    }

    // Every (name, value) pair of a null-terminated list, in order; never stops early.
    InstallerStatus ParseAll(T& object, const char** attributes) const {
        InstallerStatus result;
        for (const char** a = attributes; a && a[0]; a += 2) result.MergeIfWorse(Parse(object, a[0], a[1]));
        return result;
    }

    size_t Size() const { return setters_.size(); }

private:
    KeywordTable names_;
    std::vector<Setter> setters_;
};
