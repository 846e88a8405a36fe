/*
 * Fills a project's field lists and custom field names from XML files in one folder. Each file is
 * read whole and passed to expat in a single call; the root element decides which of two layouts
 * the handlers expect, and they collect one value at a time in the parse state until its element
 * ends and AddFieldValue stores it. Values are added to what a field already holds, so several
 * files can feed one list. The folder is process-wide and has to be set before
 * GetCasebookProjectFields, which works on a copy taken under the lock.
 */
#include "Reporters/VexmoorError/Report/CasebookFields.h"

#include <expat.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Reporters/VexmoorError/Report/ReporterPlatform.h"

namespace {

// Element texts longer than this are of no use to any field (names keep 79 bytes, ids are numbers).
constexpr size_t kMaxElementText = 1024;

std::mutex gFolderLock;
std::string gFolder;

// A has its values in the attributes of FieldValue elements, B in child elements of IssueProperty.
// None stands for an unknown root, whose content is ignored.
enum class Shape { None, A, B };

// The reader's state, handed to expat as user data.
struct SParseFieldData {
    XML_Parser parser = nullptr;
    Shape shape = Shape::None;
    bool inFieldValue = false, inSortOrder = false, inIssueProperty = false;
    // The number of open elements. OnStart uses it before counting up and OnEnd after counting
    // down, so both see the same depth for an element: 0 for the root, 1 for an entry, 2 for an
    // entry's Id, Name or Default in layout B.
    int depth = 0;
    // The caller's field, not owned; values go into it while the parse is still running.
    SCasebookField* field = nullptr;
    bool hidden = false;
    SCasebookFieldValue value;
    std::string text;
};

void CopyName(char* out, const char* text) {
    std::snprintf(out, kFieldNameSize, "%s", text != nullptr ? text : "");
}

int ToInt(const char* text) {
    long number = std::strtol(text, nullptr, 10);
    // Where long has 64 bits a bare cast would wrap: "3000000000" becomes 2147483647 instead. Text
    // without a leading number gives 0.
    number = std::clamp<long>(number, -2147483647L - 1, 2147483647L);
    return int(number);
}

void AddFieldValue(SCasebookField& field, const SCasebookFieldValue& value, bool hidden) {
    // An id of -1 or an empty name marks an entry as unusable, and a full array drops whatever
    // follows.
    if (hidden || value.id == -1 || value.name[0] == '\0' || field.count >= field.capacity) return;
    // The first value with an id wins, so a later file cannot rename or change it.
    for (unsigned i = 0; i < field.count; ++i)
        if (field.values[i].id == value.id) return;
    field.values[field.count++] = value;
}

void XMLCALL OnText(void* data, const XML_Char* text, int length) {
    auto* state = static_cast<SParseFieldData*>(data);
    // Expat may deliver one text in several pieces, so they are appended up to the limit: with
    // 1000 bytes held, a piece of 100 adds only 24.
    const size_t room = kMaxElementText - std::min(kMaxElementText, state->text.size());
    state->text.append(text, std::min(size_t(length), room));
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* state = static_cast<SParseFieldData*>(data);
    // Text is kept only since the latest tag, so the white space between elements does not end up
    // in a value.
    state->text.clear();
    const int depth = state->depth++;
    if (depth == 0) {
        if (std::strcmp(name, "FieldOfDefaultFieldInfo") == 0) state->shape = Shape::A;
        if (std::strcmp(name, "ArrayOfIssueProperty") == 0) state->shape = Shape::B;
        return;
    }
    if (state->shape == Shape::A && depth == 1) {
        if (std::strcmp(name, "FieldValue") == 0) {
            state->inFieldValue = true;
            state->value = SCasebookFieldValue();
            state->hidden = false;
            // Expat passes names and values in turn, ended by a null name, hence the step of two.
            for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
                if (std::strcmp(a[0], "id") == 0) state->value.id = ToInt(a[1]);
                if (std::strcmp(a[0], "name") == 0) CopyName(state->value.name, a[1]);
                if (std::strcmp(a[0], "default") == 0)
                    state->value.isDefault = std::strcmp(a[1], "true") == 0;
                // Either deleted="true" or selectable="false" is enough to keep the value out of
                // the list.
                if (std::strcmp(a[0], "deleted") == 0 && std::strcmp(a[1], "true") == 0) state->hidden = true;
                if (std::strcmp(a[0], "selectable") == 0 && std::strcmp(a[1], "false") == 0)
                    state->hidden = true;
            }
        } else if (std::strcmp(name, "SortOrder") == 0) {
            state->inSortOrder = true;
        }
    } else if (state->shape == Shape::B && depth == 1 && std::strcmp(name, "IssueProperty") == 0) {
        state->inIssueProperty = true;
        state->value = SCasebookFieldValue();
        state->hidden = false;
    }
}

void XMLCALL OnEnd(void* data, const XML_Char* name) {
    auto* state = static_cast<SParseFieldData*>(data);
    const int depth = --state->depth;
    const std::string text = state->text;
    state->text.clear();
    if (depth == 0) {
        state->shape = Shape::None;
        return;
    }
    if (state->shape == Shape::A && depth == 1) {
        if (state->inFieldValue && std::strcmp(name, "FieldValue") == 0) {
            AddFieldValue(*state->field, state->value, state->hidden);
            state->inFieldValue = false;
        } else if (state->inSortOrder && std::strcmp(name, "SortOrder") == 0) {
            // Only ever switched on, so one file asking for it is enough when two files feed the
            // same field.
            if (text == "name") state->field->sortByName = true;
            state->inSortOrder = false;
        }
    } else if (state->shape == Shape::B && state->inIssueProperty) {
        if (depth == 2) {
            if (std::strcmp(name, "Default") == 0) state->value.isDefault = text == "true";
            if (std::strcmp(name, "Id") == 0) state->value.id = ToInt(text.c_str());
            if (std::strcmp(name, "Name") == 0) CopyName(state->value.name, text.c_str());
        } else if (depth == 1 && std::strcmp(name, "IssueProperty") == 0) {
            AddFieldValue(*state->field, state->value, state->hidden);
            state->inIssueProperty = false;
        }
    }
}

void XMLCALL OnCustomStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* names = static_cast<SCustomCasebookFieldName*>(data);
    // The user data points to the first of four entries, which the caller must provide: "Field1"
    // fills index 0, "Field4" index 3. Depth is not checked, and an attribute that is absent
    // leaves its entry's member as it was.
    for (int i = 0; i < 4; ++i) {
        const std::string wanted = "Field" + std::to_string(i + 1);
        if (wanted != name) continue;
        for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
            if (std::strcmp(a[0], "Name") == 0) CopyName(names[i].name, a[1]);
            if (std::strcmp(a[0], "Bug") == 0) names[i].bug = std::strcmp(a[1], "true") == 0;
            if (std::strcmp(a[0], "Task") == 0) names[i].task = std::strcmp(a[1], "true") == 0;
        }
    }
}

bool ReadWhole(const char* path, std::vector<char>* data) {
    FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    // Refuses empty files and those above 64 MiB before any memory is taken; a failed ftell gives
    // -1 and falls out here too.
    ok = ok && size > 0 && size <= (64L << 20) && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        data->resize(size_t(size));
        ok = std::fread(data->data(), 1, data->size(), file) == data->size();
    }
    std::fclose(file);
    return ok;
}

}  // namespace

void SetCasebookFieldsDirectory(const char* path) {
    std::lock_guard<std::mutex> lock(gFolderLock);
    // Null clears the folder, which sends GetCasebookProjectFields to the one beside the program.
    gFolder = std::string(path != nullptr ? path : "").substr(0, 259);
}

int CompareCasebookFieldValuesByName(const SCasebookFieldValue& a, const SCasebookFieldValue& b) {
    return ::strcasecmp(a.name, b.name);
}

unsigned ParseFieldData(const char* data, size_t size, SCasebookField& field) {
    // XML_Parse takes its length as an int, so a larger size must not reach the cast.
    if (data == nullptr || size == 0 || size > size_t(INT32_MAX)) return 0;
    SParseFieldData state;
    state.field = &field;
    state.parser = XML_ParserCreate("UTF-8");
    if (state.parser == nullptr) return 0;
    XML_SetUserData(state.parser, &state);
    XML_SetElementHandler(state.parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(state.parser, OnText);
    // The 1 marks the last piece of input, so a document that ends with open elements counts as an
    // error. Values stored before an error stay in the field, although the result is then 0.
    const bool parsed = XML_Parse(state.parser, data, int(size), 1) == XML_STATUS_OK;
    XML_ParserFree(state.parser);
    if (!parsed) return 0;
    // Sorts the whole list, values from earlier files included. The sort is stable, so names that
    // differ only in case keep their order.
    if (field.sortByName)
        std::stable_sort(field.values, field.values + field.count, [](const auto& a, const auto& b) {
            return CompareCasebookFieldValuesByName(a, b) < 0;
        });
    return field.count;
}

unsigned ReadFieldData(const char* path, SCasebookField& field) {
    std::vector<char> data;
    if (!ReadWhole(path, &data)) return 0;
    return ParseFieldData(data.data(), data.size(), field);
}

bool ParseCustomFieldNames(const char* data, size_t size, SCustomCasebookFieldName* names) {
    if (data == nullptr || size == 0 || size > size_t(INT32_MAX) || names == nullptr) return false;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (parser == nullptr) return false;
    XML_SetUserData(parser, names);
    XML_SetStartElementHandler(parser, OnCustomStart);
    const bool parsed = XML_Parse(parser, data, int(size), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return parsed;
}

bool ReadCustomFieldNames(const char* path, SCustomCasebookFieldName* names) {
    std::vector<char> data;
    if (!ReadWhole(path, &data)) return false;
    return ParseCustomFieldNames(data.data(), data.size(), names);
}

bool FindDefaultField(const SCasebookField& field, const char* text, unsigned& index) {
    index = 0xFFFFFFFFu;
    // Cut to the length stored names can have, so that an overlong text can still match its
    // shortened entry.
    std::string wanted = std::string(text != nullptr ? text : "").substr(0, kFieldNameSize - 1);
    for (char& c : wanted) c = char(std::tolower(static_cast<unsigned char>(c)));
    bool found = false;
    for (unsigned i = 0; i < field.count; ++i) {
        std::string name = field.values[i].name;
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        // A name containing the text wins at once, even over a default met earlier. With "Low",
        // "Medium" (default) and "High", "hi" gives index 2 and "xyz" falls back to 1. Empty text
        // is excluded because find would match it in the first name.
        if (!wanted.empty() && name.find(wanted) != std::string::npos) {
            index = i;
            return true;
        }
        // The loop goes on, so the last of several defaults is the one returned.
        if (field.values[i].isDefault) {
            index = i;
            found = true;
        }
    }
    return found;
}

bool GetCasebookProjectFields(SCasebookProjectFields& fields) {
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(gFolderLock);
        folder = gFolder;
    }
    if (!folder.empty()) {
        folder += "/";
    } else {
        char exe[4096];
        GetExeDirectory(exe, sizeof exe);
        // No separator is put in between, so this relies on GetExeDirectory ending its path with
        // one.
        folder = std::string(exe) + "CasebookFields/";
    }
    struct ListFile {
        const char* name;
        SCasebookField* field;
    };
    // Seven of the lists can come from two file names. Where both exist they are merged, and for
    // an id found in both the entry from the earlier row stays.
    const ListFile lists[] = {
        {"account.xml", &fields.accounts},
        {"milestone.xml", &fields.milestones},
        {"module.xml", &fields.modules},
        {"priority.xml", &fields.priorities},
        {"reproducibility.xml", &fields.reproducibilities},
        {"platform.xml", &fields.platforms},
        {"qateam.xml", &fields.qaTeams},
        {"Accounts.xml", &fields.accounts},
        {"Milestones.xml", &fields.milestones},
        {"Modules.xml", &fields.modules},
        {"Priorities.xml", &fields.priorities},
        {"Reproducibilities.xml", &fields.reproducibilities},
        {"Platforms.xml", &fields.platforms},
        {"QATeams.xml", &fields.qaTeams},
        {"Field1.xml", &fields.field1},
        {"Field2.xml", &fields.field2},
        {"Field3.xml", &fields.field3},
        {"Field4.xml", &fields.field4},
    };
    bool any = false;
    for (const ListFile& list : lists) {
        const std::string path = folder + list.name;
        // A missing file is no error, and a path above 258 bytes is passed over in the same way.
        if (path.size() > 258 || !FileExists(path.c_str())) continue;
        if (ReadFieldData(path.c_str(), *list.field) > 0) any = true;
    }
    const std::string custom = folder + "CustomFieldNames.xml";
    if (custom.size() <= 258 && FileExists(custom.c_str()) &&
        ReadCustomFieldNames(custom.c_str(), fields.customNames))
        any = true;
    return any;
}
