/*
 * Keeps two fixed arrays, each with a count, whose live entries fill the front in registration
 * order. Adding writes at the count, and removing moves the later entries down one place, so an
 * index or a returned path or name pointer may refer to another entry after a removal.
 */
#include "Core/Os/IssueAttachments.h"

#include <cstring>

#include "Core/Basics/Path/CPath.h"

namespace {

// Fixed tables: the out-of-memory path adds writers when nothing can be allocated.
struct Attachment {
    char path[kPathMaxLength + 1];
    uint32_t id;
};
struct Writer {
    IssueAttachmentWriter writer;
    uint32_t value;
    char name[81];
};

Attachment g_attachments[kIssueMaxAttachments];
int g_attachmentCount = 0;
uint32_t g_lastId = 0;
Writer g_writers[kIssueMaxAttachments];
int g_writerCount = 0;

// Cuts the text to size - 1 characters and always terminates it; null gives an empty string. The
// size must be at least 1.
void CopyBounded(char* target, size_t size, const char* text) {
    const size_t length = text ? strnlen(text, size - 1) : 0;
    if (length) std::memcpy(target, text, length);
    target[length] = '\0';
}

}  // namespace

uint32_t IssueReportAddAttachment(const char* path) {
    if (g_attachmentCount >= kIssueMaxAttachments) return 0;
    Attachment& entry = g_attachments[g_attachmentCount++];
    CopyBounded(entry.path, sizeof entry.path, path);
    // Incremented before use, so the first id is 1 and 0 is left to mean a full table.
    entry.id = ++g_lastId;
    return entry.id;
}

void IssueReportRemoveAttachment(uint32_t id) {
    for (int i = 0; i < g_attachmentCount; ++i) {
        if (g_attachments[i].id != id) continue;
        // The ranges overlap, hence memmove. With 5 entries and i = 2, two entries move; for the
        // last entry the size is 0.
        std::memmove(&g_attachments[i], &g_attachments[i + 1],
                     sizeof(Attachment) * size_t(g_attachmentCount - i - 1));
        --g_attachmentCount;
        return;
    }
}

int IssueReportAttachmentCount() {
    return g_attachmentCount;
}

const char* IssueReportAttachmentAt(int index, uint32_t* id) {
    if (index < 0 || index >= g_attachmentCount) return nullptr;
    if (id) *id = g_attachments[index].id;
    return g_attachments[index].path;
}

void IssueReportAddAttachmentWriter(IssueAttachmentWriter writer, uint32_t value, const char* name) {
    if (g_writerCount >= kIssueMaxAttachments) return;
    Writer& entry = g_writers[g_writerCount++];
    entry.writer = writer;
    entry.value = value;
    CopyBounded(entry.name, sizeof entry.name, name);
}

// Matches on the function alone, not on value or name, and removes the first match: a writer
// registered twice needs two calls.
void IssueReportRemoveAttachmentWriter(IssueAttachmentWriter writer) {
    for (int i = 0; i < g_writerCount; ++i) {
        if (g_writers[i].writer != writer) continue;
        std::memmove(&g_writers[i], &g_writers[i + 1], sizeof(Writer) * size_t(g_writerCount - i - 1));
        --g_writerCount;
        return;
    }
}

int IssueReportAttachmentWriterCount() {
    return g_writerCount;
}

IssueAttachmentWriter IssueReportAttachmentWriterAt(int index, uint32_t* value, const char** name) {
    // On a bad index the caller's value and name are left untouched.
    if (index < 0 || index >= g_writerCount) return nullptr;
    if (value) *value = g_writers[index].value;
    if (name) *name = g_writers[index].name;
    return g_writers[index].writer;
}

// Resetting the counts is enough, since lookups stop there. Ids start again at 1, so one obtained
// before must not be used afterwards.
void IssueReportTablesReset() {
    g_attachmentCount = 0;
    g_writerCount = 0;
    g_lastId = 0;
}
