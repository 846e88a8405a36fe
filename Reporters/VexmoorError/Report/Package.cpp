/*
 * Builds the zip that carries an issue report and the XML inside it. A package opens its zip in
 * the user's private folder when constructed, takes entries through AddFile, and keeps tables of
 * their relationships and content types as it goes. Finalize writes those tables as the last two
 * parts and hands over the path; until then the destructor deletes the zip. BuildIssueDocument
 * makes the issue text from a report's pairs, and the caller must add it as kFileIssueDocument or
 * Finalize fails.
 */
#include "Reporters/VexmoorError/Report/Package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Reporters/VexmoorError/Report/Report.h"
#include "Reporters/VexmoorError/Report/XmlText.h"

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "/" and the name, back slashes made '/'; no second slash for a name that has one already.
std::string PartName(const char* name) {
    std::string target = (name[0] == '/' || name[0] == '\\') ? name : std::string("/") + name;
    std::replace(target.begin(), target.end(), '\\', '/');
    return target;
}

// True for a folder that is this user's own, no link, and only theirs.
bool IsPrivateFolder(const std::string& path) {
    struct stat st;
    // lstat judges a link as a link and not as the folder behind it, so a link fails S_ISDIR.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    // Rights for others are taken away rather than refused: a folder with 0755 is set to 0700 and
    // accepted if that works.
    return (st.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

}  // namespace

// ---- Zip writer -----------------------------------------------------------------------------

CZipWriter::~CZipWriter() {
    Close();
}

bool CZipWriter::OpenZip(const char* path) {
    Close();
    // Made here first so that the file is the owner's alone and no link or folder is taken.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st;
    // The 0600 given to open counts only for a new file, so an existing one gets its mode from
    // fchmod here. The checks use the descriptor, so they hold for the file that was opened; a
    // device or pipe is refused.
    const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!plain) return false;
    zip_ = zipOpen64(path, APPEND_STATUS_CREATE);
    return zip_ != nullptr;
}

// Starts an entry that stays open until zipCloseFileInZip, so both AddFile forms must close it
// after a failed write too. The month stays 0 to 11 as minizip wants it, while the year goes in
// whole, such as 2026.
bool CZipWriter::OpenEntry(const char* name) {
    zip_fileinfo info{};
    const time_t now = std::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    info.tmz_date.tm_sec = uInt(local.tm_sec);
    info.tmz_date.tm_min = uInt(local.tm_min);
    info.tmz_date.tm_hour = uInt(local.tm_hour);
    info.tmz_date.tm_mday = uInt(local.tm_mday);
    info.tmz_date.tm_mon = uInt(local.tm_mon);
    info.tmz_date.tm_year = uInt(local.tm_year + 1900);
    return zipOpenNewFileInZip64(zip_, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
}

bool CZipWriter::AddFile(const char* name, const void* data, size_t length) {
    if (zip_ == nullptr || name == nullptr || !OpenEntry(name)) return false;
    bool ok = true;
    const char* bytes = static_cast<const char*>(data);
    for (size_t done = 0; ok && done < length;) {
        // minizip takes the length as an unsigned, so a larger block goes in pieces of at most 2
        // GiB: 3 GiB is written as 2 and 1. A length of 0 skips the loop and gives an empty entry.
        const size_t piece = std::min<size_t>(length - done, size_t(1) << 31);
        ok = zipWriteInFileInZip(zip_, bytes + done, unsigned(piece)) == ZIP_OK;
        done += piece;
    }
    // The close comes first in the condition so that it runs after a failed write as well; with ok
    // in front, the entry would stay open.
    return zipCloseFileInZip(zip_) == ZIP_OK && ok;
}

bool CZipWriter::AddFile(const char* name, const char* path) {
    if (zip_ == nullptr || name == nullptr || path == nullptr) return false;
    // The source is opened before the entry is begun, so a missing file leaves no empty entry in
    // the zip.
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    if (!OpenEntry(name)) {
        std::fclose(file);
        return false;
    }
    if (buffer_.empty()) buffer_.resize(kZipCopyBuffer);
    bool ok = true;
    while (ok) {
        const size_t read = std::fread(buffer_.data(), 1, buffer_.size(), file);
        // A short read that isn't the end of the file is a read error: what was read is still
        // written and the entry closed, but the result is false.
        if (read < buffer_.size() && !std::feof(file)) ok = false;
        if (read > 0 && zipWriteInFileInZip(zip_, buffer_.data(), unsigned(read)) != ZIP_OK) ok = false;
        if (read < buffer_.size()) break;
    }
    std::fclose(file);
    return zipCloseFileInZip(zip_) == ZIP_OK && ok;
}

bool CZipWriter::Close() {
    buffer_.clear();
    buffer_.shrink_to_fit();
    if (zip_ == nullptr) return false;
    const bool ok = zipClose(zip_, nullptr) == ZIP_OK;
    // Cleared whatever zipClose says, since it has freed the handle by then; a second Close, as
    // from the destructor, finds null and returns false.
    zip_ = nullptr;
    return ok;
}

// ---- Names and types ------------------------------------------------------------------------

bool GetTempDirectory(CStr& out) {
    out.Set("", 0);
    std::string folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/' && IsPrivateFolder(runtime)) {
        folder = std::string(runtime) + "/Vexmoor Error";
    } else {
        folder = "/tmp/vexmoor-" + std::to_string(::geteuid());
    }
    // A folder that exists already is accepted at this point, and the next line decides whether it
    // is really this user's own. That matters under /tmp, where the name could belong to someone
    // else.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (!IsPrivateFolder(folder) || folder.size() + 1 >= 260) return false;
    folder += '/';
    out.Set(folder.data(), folder.size());
    return true;
}

void UniquifyPath(CStr& name, unsigned n, unsigned digits) {
    char format[8] = "-%0xu";
    // Puts the digit count in place of the x: 2 gives "-%02u", so "log.TXT" with n 1 becomes
    // "log-01.TXT". The width is a minimum, and a larger n keeps its digits.
    format[3] = char('0' + digits % 10);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, format, n);
    const std::string text = name.c_str();
    const size_t dot = text.find_last_of('.');
    const std::string made =
        dot == std::string::npos ? text + suffix : text.substr(0, dot) + suffix + text.substr(dot);
    name.Set(made.data(), made.size());
}

const char* ContentTypeForExtension(const char* extension) {
    struct Known {
        const char* extension;
        const char* type;
    };
    static const Known kKnown[] = {
        {"bug", "text/plain"},  {"gif", "image/gif"},
        {"jpeg", "image/jpg"},  {"jpg", "image/jpg"},
        {"png", "image/png"},   {"rels", "application/vnd.openxmlformats-package.relationships+xml"},
        {"tiff", "image/tiff"}, {"txt", "text/plain"},
        {"xml", "text/xml"},    {"zip", "application/zip"},
    };
    for (const Known& known : kKnown)
        if (extension != nullptr && std::strcmp(known.extension, extension) == 0) return known.type;
    return "application/octet-stream";
}

// ---- Package --------------------------------------------------------------------------------

CCasebookPackage::CCasebookPackage() {
    CStr folder(256);
    if (!GetTempDirectory(folder)) return;
    // The first try has no number and the others run from -001 to -999. A name is passed over when
    // OpenZip refuses it; an ordinary file of this user is emptied and used again.
    for (unsigned i = 0; i < 1000; ++i) {
        CStr name(64);
        name.Set("VexmoorError.zip");
        if (i > 0) UniquifyPath(name, i, 3);
        path_.Set(folder.c_str());
        path_.Append(name.c_str());
        if (zip_.OpenZip(path_.c_str())) break;
        // After a refused name the path is emptied, so when no name works the destructor doesn't
        // unlink a file this package didn't make.
        path_.Set("", 0);
    }
    if (!zip_.IsOpen()) return;
    // Held in lower case, as MakeUniqueName compares. Reserving both makes an attachment
    // "ReportedIssue.xml" become "ReportedIssue-01.xml"; with 2 of the 102 places used, 100 are
    // left for attachments.
    usedNames_.push_back("[content_types].xml");
    usedNames_.push_back("reportedissue.xml");
}

CCasebookPackage::~CCasebookPackage() {
    zip_.Close();
    if (!path_.IsEmpty()) ::unlink(path_.c_str());
}

// Asked before an entry is written, because a written entry can't be taken out of the zip again.
// An extension already known needs no new place in the table.
bool CCasebookPackage::Fits(EFileType type, const char* name) const {
    if ((type == kFileIssueDocument || type == kFileAttachment) && relationships_.size() >= kMaxRelationships)
        return false;
    const char* dot = std::strrchr(name, '.');
    if (dot != nullptr) {
        const std::string extension = Lower(dot + 1);
        for (const ContentType& entry : contentTypes_)
            if (entry.isDefault && entry.name == extension) return true;
    }
    return contentTypes_.size() < kMaxContentTypes;
}

bool CCasebookPackage::AddFile(EFileType type, const char* name, const void* data, size_t length) {
    if (!zip_.IsOpen() || name == nullptr || !Fits(type, name)) return false;
    if (!zip_.AddFile(name, data, length)) return false;
    const bool recorded = RecordRelationship(name, type) && RecordContentType(name);
    if (recorded && type == kFileIssueDocument) hasIssueDocument_ = true;
    return recorded;
}

bool CCasebookPackage::MakeUniqueName(const char* name, std::string* unique) {
    if (usedNames_.size() >= kMaxUsedNames) return false;
    // 100 forms are tried, the name itself and then -01 to -99. "log.TXT" after "Log.txt" counts
    // as taken and gets -01.
    for (unsigned n = 0; n < 100; ++n) {
        CStr candidate(256);
        candidate.Set(name);
        if (n > 0) UniquifyPath(candidate, n, 2);
        const std::string lower = Lower(candidate.c_str());
        if (std::find(usedNames_.begin(), usedNames_.end(), lower) != usedNames_.end()) continue;
        usedNames_.push_back(lower);
        *unique = candidate.c_str();
        return true;
    }
    // Every form is taken: a second entry of one name would hide the first.
    return false;
}

bool CCasebookPackage::AddFile(EFileType type, const char* name, const char* path) {
    if (!zip_.IsOpen() || name == nullptr || path == nullptr) return false;
    std::string entry = name;
    // The name is claimed here, so it stays used even if the file turns out to be missing. From
    // this point on entry counts, not name, since the two can differ.
    if (type == kFileAttachment && !MakeUniqueName(name, &entry)) return false;
    if (!Fits(type, entry.c_str())) return false;
    if (!zip_.AddFile(entry.c_str(), path)) return false;
    const bool recorded = RecordRelationship(entry.c_str(), type) && RecordContentType(entry.c_str());
    if (recorded && type == kFileIssueDocument) hasIssueDocument_ = true;
    return recorded;
}

bool CCasebookPackage::RecordRelationship(const char* name, EFileType type) {
    if (type == kFilePart || type == kFilePlainPart) return true;
    if (relationships_.size() >= kMaxRelationships) return false;
    relationships_.push_back({PartName(name), type});
    return true;
}

bool CCasebookPackage::RecordContentType(const char* name) {
    const char* dot = std::strrchr(name, '.');
    if (dot != nullptr) {
        // One Default record serves each extension, so "Log.txt" and "log-01.TXT" share "txt". A
        // name without a dot has no extension to go by and gets an Override for its whole part
        // name, such as "/dump".
        const std::string extension = Lower(dot + 1);
        for (const ContentType& entry : contentTypes_)
            if (entry.isDefault && entry.name == extension) return true;
        if (contentTypes_.size() >= kMaxContentTypes) return false;
        contentTypes_.push_back({extension, ContentTypeForExtension(extension.c_str()), true});
        return true;
    }
    if (contentTypes_.size() >= kMaxContentTypes) return false;
    contentTypes_.push_back({PartName(name), "application/octet-stream", false});
    return true;
}

std::string CCasebookPackage::RelationshipsDocument() const {
    std::string text;
    PrintXmlHeader(text, "Relationships", (std::string("xmlns=\"") + kRelationshipsNamespace + "\"").c_str());
    for (size_t i = 0; i < relationships_.size(); ++i) {
        text += relationships_[i].type == kFileIssueDocument
                    ? "<Relationship Type=\"ReportedIssue\" Target=\""
                    : "<Relationship Type=\"Attachment\" Target=\"";
        PrintXMLText(text, relationships_[i].target.c_str());
        text += "\" Id=\"R" + std::to_string(i + 1) + "\" />\r\n";
    }
    PrintXmlFooter(text, "Relationships");
    return text;
}

std::string CCasebookPackage::ContentTypesDocument() const {
    std::string text;
    PrintXmlHeader(text, "Types", (std::string("xmlns=\"") + kContentTypesNamespace + "\"").c_str());
    for (const ContentType& entry : contentTypes_) {
        text += entry.isDefault ? "<Default Extension=\"" : "<Override PartName=\"";
        PrintXMLText(text, entry.name.c_str());
        text += "\" ContentType=\"";
        PrintXMLText(text, entry.type);
        text += "\" />\r\n";
    }
    PrintXmlFooter(text, "Types");
    return text;
}

bool CCasebookPackage::Finalize(CStr& zipPath) {
    if (!zip_.IsOpen()) return false;
    const std::string relationships = RelationshipsDocument();
    const bool relationshipsAdded =
        AddFile(kFilePart, "_rels/.rels", relationships.data(), relationships.size());
    // The order matters: adding the relationships part records "rels", and "xml" is recorded here,
    // before the list of types is printed. The entry goes straight to zip_, because AddFile would
    // record its type after the text was made.
    bool typesAdded = RecordContentType("[Content_Types].xml");
    if (typesAdded) {
        const std::string types = ContentTypesDocument();
        typesAdded = zip_.AddFile("[Content_Types].xml", types.data(), types.size());
    }
    const bool closed = zip_.Close();
    // On failure path_ is kept, so the destructor deletes the closed zip; on success it is
    // emptied, and the file belongs to the caller.
    if (!relationshipsAdded || !typesAdded || !closed || !hasIssueDocument_) return false;
    zipPath.Set(path_.c_str(), path_.Length());
    path_.Set("", 0);
    return true;
}

namespace {

// An element name as XML allows it, over the characters a tagged key can hold: a letter or '_'
// first, then letters, digits, '.', '-' and '_'.
bool IsXmlName(const char* name) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (name == nullptr || !letter(name[0])) return false;
    for (const char* p = name + 1; *p; ++p)
        if (!letter(*p) && !(*p >= '0' && *p <= '9') && *p != '.' && *p != '-') return false;
    return true;
}

}  // namespace

std::string BuildIssueDocument(const CReport& report) {
    std::string text;
    const std::string attributes =
        std::string("xmlns=\"") + kIssueNamespace + "\" xmlns:i=\"" + kSchemaInstanceNamespace + "\"";
    PrintXmlHeader(text, "ReportedIssue", attributes.c_str());
    // Two passes go over the pairs: those with a field name become elements here, the others go
    // into Metadata below. A field whose name XML refuses appears in neither.
    for (const CKeyValuePair* pair = report.FirstPair(); pair != nullptr; pair = pair->next) {
        const char* field = pair->FieldName();
        if (field == nullptr) continue;
        if (!IsXmlName(field)) {
            // "<Casebook.>" or "<Casebook.9x>" would make the document ill-formed.
            std::fprintf(stderr, "Vexmoor Error: the field \"%s\" is not an XML name and is left out\n",
                         pair->key.c_str());
            continue;
        }
        // An id wins over the text: "Tharvex" with id 3 is written as 3.
        const std::string content = pair->id != kNoPairId ? std::to_string(pair->id) : pair->value.c_str();
        PrintTextElement(text, field, content.c_str());
        text += "\r\n";
    }
    if (const CKeyValuePair* enteredBy = report.FieldPair(kFieldEnteredBy)) {
        PrintTextElement(text, "ReportedBy", enteredBy->value.c_str());
        text += "\r\n";
    }
    text += "<Metadata><NameValuePairs>\r\n";
    for (const CKeyValuePair* pair = report.FirstPair(); pair != nullptr; pair = pair->next) {
        if (pair->FieldName() != nullptr) continue;
        text += "\r\n\t<NameValuePair>\r\n\t\t";
        PrintTextElement(text, "Name", pair->key.c_str());
        text += "\t\t";
        PrintTextElement(text, "Value", pair->value.c_str());
        text += "\t</NameValuePair>\r\n";
    }
    text += "\r\n</NameValuePairs></Metadata>\r\n\r\n";
    PrintXmlFooter(text, "ReportedIssue");
    return text;
}
