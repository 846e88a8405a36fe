// Everything the issue reporter sends: switches from the command line, attachments, an ordered list
// of key/value pairs and references to the pairs that hold the editable issue fields.
// The room VexmoorError/Report/ holds the report model, the reader of the game's tagged report
// file, the zip package and its upload, preferences, identifiers and the computer's facts, the
// project's field lists, the log excerpts and the system profile attached to a report.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Reporters/VexmoorError/Report/Str.h"

inline constexpr uint32_t kNoPairId = 0xFFFFFFFF;
inline constexpr const char* kFieldPrefix = "Casebook.";

// One report pair, a node of the report's list.
struct CKeyValuePair {
    CKeyValuePair* next = nullptr;
    uint32_t id = kNoPairId;
    CStr key{16};
    CStr value{32};
    // The key behind "Casebook.", or null when the key has no such prefix.
    const char* FieldName() const;
};

enum EField : unsigned {
    kFieldAssignments,
    kFieldComments,
    kFieldEnteredBy,
    kFieldMilestone,
    kFieldModule,
    kFieldPlatform,
    kFieldPrimaryAssignment,
    kFieldPriority,
    kFieldProjectId,
    kFieldQaTeam,
    kFieldReproducibility,
    kFieldSteps,
    kFieldSummary,
    kFieldField1,
    kFieldField2,
    kFieldField3,
    kFieldField4,
    kFieldCount
};

extern const char* const s_editableFieldNames[kFieldCount];

enum EIssueType : int { kIssueBug = 0, kIssueException = 1, kIssueTask = 2, kIssueSuggestion = 3 };

class CReport {
public:
    CReport();
    ~CReport();
    CReport(const CReport&) = delete;
    CReport& operator=(const CReport&) = delete;

    uint32_t flags = 0;
    int iconId = INT_MAX;
    int pid = 0;

    void SetHttpUrl(const char* text) { httpUrl_.Set(text); }
    void SetIconPath(const char* text) { iconPath_.Set(text); }
    void SetMessage(const char* text) { message_.Set(text); }
    void SetProduct(const char* text) { product_.Set(text); }
    void SetReopenCmd(const char* text) { reopenCmd_.Set(text); }
    void SetRepairCmd(const char* text) { repairCmd_.Set(text); }
    const CStr& HttpUrl() const { return httpUrl_; }
    const CStr& IconPath() const { return iconPath_; }
    const CStr& Message() const { return message_; }
    const CStr& Product() const { return product_; }
    const CStr& ReopenCmd() const { return reopenCmd_; }
    const CStr& RepairCmd() const { return repairCmd_; }

    // ---- Attachments ----
    // Adds an existing file (not a folder) whose path no attachment has in any letter case; '\'
    // becomes '/'. The first one added as the report file is marked so. The index, or -1.
    int AddAttachment(const char* path, bool isReportFile = false);
    void ClearAttachments();
    // The report file when marked, else the first attachment, else null.
    const char* LogPath() const;
    size_t AttachmentCount() const { return attachments_.size(); }
    const char* Attachment(size_t index) const;
    // A report file named on the command line that is there but is no file of its own (a folder, a
    // device), kept so that the flow can say why nothing was read; empty when there was none.
    void NoteRefusedReportFile(const char* path) { refusedReportFile_ = path ? path : ""; }
    const std::string& RefusedReportFile() const { return refusedReportFile_; }

    // ---- Pairs and fields ----
    // Appends a pair; a "Casebook." key may set the issue type or the field it names.
    CKeyValuePair* AddKeyValuePair(const char* key, size_t keyLength, const char* value, size_t valueLength);
    CKeyValuePair* FindKeyValuePair(const char* key) const;
    const CKeyValuePair* FirstPair() const { return head_; }
    const CKeyValuePair* FieldPair(EField field) const {
        return field < kFieldCount ? fieldPairs_[field] : nullptr;
    }
    // False for a field above 16; replaces the field's value or appends a pair for it; sets the id.
    bool SetFieldValue(unsigned field, const char* text, uint32_t id = kNoPairId);
    int IssueType() const { return issueType_; }

    // ---- The Assignments list (items between commas; empty items count as positions) ----
    unsigned UserAssignmentCount() const;
    int UserAssignmentIndex(const char* name) const;
    bool IsUserAssigned(const char* name) const { return UserAssignmentIndex(name) >= 0; }
    int AddUserAssignment(const char* name);
    void RemoveUserAssignment(unsigned index);
    void UserAssignment(unsigned index, char* buffer, size_t size) const;
    bool HasAssignment(const char* name) const;
    void AddAssignment(const char* name, bool primary = false);
    // The item from `position` up to the next comma or the end; `position` moves behind the comma.
    // False at the end of the list.
    bool IterateAssignments(CStr& item, size_t& position) const;

private:
    const char* AssignmentsText() const;

    CStr iconPath_{256}, product_{64}, message_{256}, httpUrl_{128}, reopenCmd_{256}, repairCmd_{256};
    std::vector<std::unique_ptr<CStr>> attachments_;
    const CStr* reportFile_ = nullptr;
    std::string refusedReportFile_;
    CKeyValuePair* head_ = nullptr;
    CKeyValuePair* tail_ = nullptr;
    CKeyValuePair* fieldPairs_[kFieldCount] = {};
    int issueType_ = kIssueException;
};
