// Maps attribute names and keyword values of install-script elements to
// numbers; names compare exactly, letter case included. Element kinds keep
// one as a function-level static, built once and only read afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

class KeywordTable {
public:
    KeywordTable() = default;
    // Pairs of (name, number) ended by a null name: KeywordTable("a", 1, "b", 2, nullptr).
    template <class... Rest>
    explicit KeywordTable(const char* name, Rest... rest) {
        AddList(name, rest...);
    }

    // Keeps the first number of a name given twice.
    void Add(const char* name, int32_t number);
    // True and the number when present; `out` is left alone otherwise.
    bool Lookup(const char* name, int32_t* out) const;
    size_t Size() const { return table_.size(); }

private:
    void AddList(const char*) {}
    template <class... Rest>
    void AddList(const char* name, int32_t number, Rest... rest) {
        if (!name) return;
        Add(name, number);
        if constexpr (sizeof...(Rest) > 0) AddList(rest...);
    }

    std::unordered_map<std::string, int32_t> table_;
};
