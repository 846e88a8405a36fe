// The issue package: one zip laid out after the Open Packaging Conventions, holding the issue
// document "ReportedIssue.xml", the attachments, the relationships part and the content-types part.
// It is made in the user's own temporary folder and removed when the package is dropped before
// it was handed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Reporters/VexmoorError/Report/Str.h"

class CReport;

enum EFileType : int {
    kFileIssueDocument = 0,
    kFileAttachment = 1,
    kFilePart = 2,       // no relationship (the relationships part itself)
    kFilePlainPart = 3,  // no relationship
};

inline constexpr size_t kMaxRelationships = 100;
inline constexpr size_t kMaxContentTypes = 102;
inline constexpr size_t kMaxUsedNames = 102;
inline constexpr size_t kZipCopyBuffer = 1 << 20;

inline constexpr const char* kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* kContentTypesNamespace =
    "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr const char* kIssueNamespace = "http://schemas.datacontract.org/2004/07/Casebook.Models";
inline constexpr const char* kSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";

// Deflated zip entries, no extra fields, no comments.
class CZipWriter {
public:
    CZipWriter() = default;
    ~CZipWriter();
    CZipWriter(const CZipWriter&) = delete;
    CZipWriter& operator=(const CZipWriter&) = delete;

    // Creates (or truncates) the zip, readable and writable by its owner only; false for a folder or a
    // link at the path.
    bool OpenZip(const char* path);
    bool IsOpen() const { return zip_ != nullptr; }
    bool AddFile(const char* name, const void* data, size_t length);
    // Copied through one 1 MiB buffer, allocated on the first copy.
    bool AddFile(const char* name, const char* path);
    // Writes the central directory and frees the buffer; true when the zip is complete.
    bool Close();

private:
    bool OpenEntry(const char* name);
    void* zip_ = nullptr;
    std::vector<char> buffer_;
};

// The user's own folder for packages: "$XDG_RUNTIME_DIR/Vexmoor Error", else "/tmp/vexmoor-<uid>",
// made 0700, and taken only as a folder of the user that is no link. With a trailing "/".
bool GetTempDirectory(CStr& out);

// Puts "-" and n in `digits` digits before the last "." of the name (at its end without one).
void UniquifyPath(CStr& name, unsigned n, unsigned digits);

// The content type of a lower-case extension ("application/octet-stream" for unknown ones).
const char* ContentTypeForExtension(const char* extension);

class CCasebookPackage {
public:
    // Opens "VexmoorError.zip" (else "VexmoorError-001.zip" ... "-999") in the temporary folder.
    CCasebookPackage();
    ~CCasebookPackage();
    CCasebookPackage(const CCasebookPackage&) = delete;
    CCasebookPackage& operator=(const CCasebookPackage&) = delete;

    bool HasZip() const { return zip_.IsOpen(); }
    const CStr& Path() const { return path_; }

    // Writes the entry only when its relationship and its content type fit, then records both.
    bool AddFile(EFileType type, const char* name, const void* data, size_t length);
    // From a file; an attachment's name is first made unique (a name whose 100 forms are all taken
    // is left out).
    bool AddFile(EFileType type, const char* name, const char* path);
    bool RecordRelationship(const char* name, EFileType type);
    bool RecordContentType(const char* name);
    // Adds the relationships and content-types parts and closes the zip; on success hands the
    // zip's path over. Fails without the issue document.
    bool Finalize(CStr& zipPath);

    size_t RelationshipCount() const { return relationships_.size(); }

private:
    struct Relationship {
        std::string target;
        EFileType type;
    };
    struct ContentType {
        std::string name;
        const char* type;
        bool isDefault;
    };
    bool Fits(EFileType type, const char* name) const;
    bool MakeUniqueName(const char* name, std::string* unique);
    std::string RelationshipsDocument() const;
    std::string ContentTypesDocument() const;

    CStr path_{256};
    CZipWriter zip_;
    std::vector<Relationship> relationships_;
    std::vector<ContentType> contentTypes_;
    std::vector<std::string> usedNames_;  // lower case
    bool hasIssueDocument_ = false;
};

// "ReportedIssue.xml" of a report's pairs.
std::string BuildIssueDocument(const CReport& report);
