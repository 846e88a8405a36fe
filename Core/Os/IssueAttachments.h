// The two process-wide tables through which the Core adds files to every issue report: files to
// copy beside the report (attachments) and functions that write a file for it (attachment writers).
#pragma once

#include <cstdint>

class CPath;

inline constexpr int kIssueMaxAttachments = 25;

// 0 when 25 are registered; else a fresh id (1, 2, ...; never reused).
uint32_t IssueReportAddAttachment(const char* path);
// The first entry with the id goes, the later ones move up; nothing when there is none.
void IssueReportRemoveAttachment(uint32_t id);
int IssueReportAttachmentCount();
// The entry's path and id, in registration order; null past the end.
const char* IssueReportAttachmentAt(int index, uint32_t* id);

struct IssueWriterContext {
    uint32_t kind;
    uint32_t outOfMemory;
};
// Non-zero when it wrote the target file.
using IssueAttachmentWriter = int (*)(const IssueWriterContext* context, const CPath& target, uint32_t value);
// Ignored when 25 are registered.
void IssueReportAddAttachmentWriter(IssueAttachmentWriter writer, uint32_t value, const char* name);
void IssueReportRemoveAttachmentWriter(IssueAttachmentWriter writer);
int IssueReportAttachmentWriterCount();
IssueAttachmentWriter IssueReportAttachmentWriterAt(int index, uint32_t* value, const char** name);

// Empties both tables and the id counter (the Core's start-up and shutdown steps).
void IssueReportTablesReset();
