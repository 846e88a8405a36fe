// The choice lists of a project's issue fields, read from the XML files the issue service exports
// into a folder beside the reporter ("CasebookFields/", or the folder given with -casebookfields).
#pragma once

#include <array>
#include <cstddef>

inline constexpr size_t kFieldNameSize = 80;  // 79 bytes and a terminator

struct SCasebookFieldValue {
    int id = -1;
    bool isDefault = false;
    char name[kFieldNameSize] = {};
};

// A list over storage of its own (SCasebookFieldT).
struct SCasebookField {
    unsigned capacity = 0;
    unsigned count = 0;
    bool sortByName = false;
    SCasebookFieldValue* values = nullptr;

    SCasebookField(const SCasebookField&) = delete;
    SCasebookField& operator=(const SCasebookField&) = delete;

protected:
    SCasebookField(unsigned n, SCasebookFieldValue* storage) : capacity(n), values(storage) {}
};

template <unsigned N>
struct SCasebookFieldT : SCasebookField {
    SCasebookFieldT() : SCasebookField(N, nullptr) { values = storage.data(); }
    std::array<SCasebookFieldValue, N> storage{};
};

struct SCustomCasebookFieldName {
    bool bug = false;
    bool task = false;
    char name[kFieldNameSize] = {};
};

struct SCasebookProjectFields {
    SCasebookFieldT<4096> accounts;
    SCasebookFieldT<128> milestones;
    SCasebookFieldT<256> modules;
    SCasebookFieldT<64> priorities;
    SCasebookFieldT<64> reproducibilities;
    SCasebookFieldT<64> platforms;
    SCasebookFieldT<64> qaTeams;
    SCasebookFieldT<512> field1, field2, field3, field4;
    SCustomCasebookFieldName customNames[4];
};

// The folder given with -casebookfields (at most 259 characters kept); empty: beside the reporter.
void SetCasebookFieldsDirectory(const char* path);
// Reads every file of the project's lists that exists; true when one gave values (the custom
// names: when they parsed).
bool GetCasebookProjectFields(SCasebookProjectFields& fields);
// One list file into a list; the list's count afterwards, 0 on any failure (values added before a
// malformed part stay).
unsigned ReadFieldData(const char* path, SCasebookField& field);
// "CustomFieldNames.xml"; true when the document parsed.
bool ReadCustomFieldNames(const char* path, SCustomCasebookFieldName* names);
// The first value whose name holds the text (any case), else the last default value.
bool FindDefaultField(const SCasebookField& field, const char* text, unsigned& index);
int CompareCasebookFieldValuesByName(const SCasebookFieldValue& a, const SCasebookFieldValue& b);

// The same readers over bytes in memory (the file readers' parsing, for fuzzing).
unsigned ParseFieldData(const char* data, size_t size, SCasebookField& field);
bool ParseCustomFieldNames(const char* data, size_t size, SCustomCasebookFieldName* names);
