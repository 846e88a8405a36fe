#include "Reporters/VexmoorError/Report/Report.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "Reporters/VexmoorError/Report/ReporterPlatform.h"

const char* const s_editableFieldNames[kFieldCount] = {
    "Assignments",       "Comments", "EnteredBy", "Milestone", "Module",          "Platform",
    "PrimaryAssignment", "Priority", "ProjectId", "QaTeam",    "Reproducibility", "Steps",
    "Summary",           "Field1",   "Field2",    "Field3",    "Field4",
};

namespace {

constexpr size_t kPrefixLength = 9;  // "Casebook."

}  // namespace

const char* CKeyValuePair::FieldName() const {
    if (key.Length() < kPrefixLength || std::strncmp(key.c_str(), kFieldPrefix, kPrefixLength) != 0)
        return nullptr;
    return key.c_str() + kPrefixLength;
}

CReport::CReport() = default;

CReport::~CReport() {
    // Freed one by one: a long list must not recurse.
    for (CKeyValuePair* pair = head_; pair != nullptr;) {
        CKeyValuePair* next = pair->next;
        delete pair;
        pair = next;
    }
}

int CReport::AddAttachment(const char* path, bool isReportFile) {
    if (path == nullptr || !FileExists(path)) return -1;
    auto stored = std::make_unique<CStr>(256);
    stored->Set(path);
    stored->Replace('\\', '/');
    for (const auto& attachment : attachments_)
        if (::strcasecmp(attachment->c_str(), stored->c_str()) == 0) return -1;
    attachments_.push_back(std::move(stored));
    if (isReportFile && reportFile_ == nullptr) reportFile_ = attachments_.back().get();
    return int(attachments_.size() - 1);
}

void CReport::ClearAttachments() {
    attachments_.clear();
    reportFile_ = nullptr;
}

const char* CReport::LogPath() const {
    if (reportFile_ != nullptr) return reportFile_->c_str();
    return attachments_.empty() ? nullptr : attachments_.front()->c_str();
}

const char* CReport::Attachment(size_t index) const {
    return index < attachments_.size() ? attachments_[index]->c_str() : nullptr;
}

CKeyValuePair* CReport::AddKeyValuePair(const char* key, size_t keyLength, const char* value,
                                        size_t valueLength) {
    auto* pair = new CKeyValuePair;
    pair->key.Set(key, keyLength);
    pair->value.Set(value, valueLength);
    if (tail_ != nullptr) {
        tail_->next = pair;
    } else {
        head_ = pair;
    }
    tail_ = pair;
    if (const char* name = pair->FieldName()) {
        if (std::strcmp(name, "IssueType") == 0) {
            static const char* const kTypes[] = {"Bug", "Exception", "Task", "Suggestion"};
            for (int type = 0; type < 4; ++type)
                if (std::strcmp(pair->value.c_str(), kTypes[type]) == 0) issueType_ = type;
        }
        for (unsigned field = 0; field < kFieldCount; ++field)
            if (std::strcmp(name, s_editableFieldNames[field]) == 0) fieldPairs_[field] = pair;
    }
    return pair;
}

CKeyValuePair* CReport::FindKeyValuePair(const char* key) const {
    if (key == nullptr) return nullptr;
    for (CKeyValuePair* pair = head_; pair != nullptr; pair = pair->next)
        if (std::strcmp(pair->key.c_str(), key) == 0) return pair;
    return nullptr;
}

bool CReport::SetFieldValue(unsigned field, const char* text, uint32_t id) {
    if (field >= kFieldCount) return false;
    CKeyValuePair* pair = fieldPairs_[field];
    const std::string value = text != nullptr ? text : "";
    if (pair != nullptr) {
        pair->value.Set(value.data(), value.size());
    } else {
        const std::string key = std::string(kFieldPrefix) + s_editableFieldNames[field];
        pair = AddKeyValuePair(key.data(), key.size(), value.data(), value.size());
    }
    pair->id = id;
    return true;
}

const char* CReport::AssignmentsText() const {
    const CKeyValuePair* pair = fieldPairs_[kFieldAssignments];
    return pair != nullptr ? pair->value.c_str() : nullptr;
}

unsigned CReport::UserAssignmentCount() const {
    const char* list = AssignmentsText();
    if (list == nullptr || *list == '\0') return 0;
    unsigned commas = 0;
    for (const char* c = list; *c != '\0'; ++c) commas += *c == ',';
    return commas + 1;
}

bool CReport::IterateAssignments(CStr& item, size_t& position) const {
    const char* list = AssignmentsText();
    const size_t length = list != nullptr ? std::strlen(list) : 0;
    if (list == nullptr || position >= length) {
        item.Set("", 0);
        return false;
    }
    const char* start = list + position;
    const char* comma = std::strchr(start, ',');
    const size_t itemLength = comma != nullptr ? size_t(comma - start) : std::strlen(start);
    item.Set(start, itemLength);
    position += itemLength + (comma != nullptr ? 1 : 0);
    return true;
}

int CReport::UserAssignmentIndex(const char* name) const {
    if (name == nullptr || *name == '\0' || UserAssignmentCount() == 0) return -1;
    const std::string list = AssignmentsText();
    int index = 0;
    size_t start = 0;
    while (true) {
        const size_t comma = list.find(',', start);
        const std::string item =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty() && ::strcasecmp(item.c_str(), name) == 0) return index;
        if (comma == std::string::npos) return -1;
        start = comma + 1;
        ++index;
    }
}

int CReport::AddUserAssignment(const char* name) {
    if (name == nullptr || *name == '\0' || UserAssignmentIndex(name) >= 0) return -1;
    std::string list = AssignmentsText() != nullptr ? AssignmentsText() : "";
    if (!list.empty()) list += ',';
    list += name;
    SetFieldValue(kFieldAssignments, list.c_str());
    return int(UserAssignmentCount()) - 1;
}

void CReport::RemoveUserAssignment(unsigned index) {
    const unsigned count = UserAssignmentCount();
    if (count == 0 || index >= count) return;
    const std::string list = AssignmentsText();
    std::vector<std::string> items;
    size_t start = 0;
    while (true) {
        const size_t comma = list.find(',', start);
        items.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    items.erase(items.begin() + index);
    std::string joined;
    for (size_t i = 0; i < items.size(); ++i) joined += (i ? "," : "") + items[i];
    const uint32_t id = fieldPairs_[kFieldAssignments]->id;
    SetFieldValue(kFieldAssignments, joined.c_str(), id);
}

void CReport::UserAssignment(unsigned index, char* buffer, size_t size) const {
    if (buffer == nullptr || size == 0) return;
    buffer[0] = '\0';
    CStr item(64);
    size_t position = 0;
    for (unsigned i = 0; IterateAssignments(item, position); ++i) {
        if (i == index) {
            const size_t n = std::min(item.Length(), size - 1);
            std::memcpy(buffer, item.c_str(), n);
            buffer[n] = '\0';
            return;
        }
    }
}

bool CReport::HasAssignment(const char* name) const {
    if (name == nullptr) return false;
    CStr item(64);
    size_t position = 0;
    while (IterateAssignments(item, position))
        if (::strcasecmp(item.c_str(), name) == 0) return true;
    return false;
}

void CReport::AddAssignment(const char* name, bool primary) {
    if (name == nullptr || *name == '\0') return;
    CKeyValuePair* pair = fieldPairs_[kFieldAssignments];
    if (pair == nullptr) {
        SetFieldValue(kFieldAssignments, name);
    } else if (!HasAssignment(name)) {
        if (!pair->value.IsEmpty()) pair->value.Append(",", 1);
        pair->value.Append(name);
    }
    if (primary) SetFieldValue(kFieldPrimaryAssignment, name);
}
