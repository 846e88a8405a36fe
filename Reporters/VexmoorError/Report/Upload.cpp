/*
 * Packs a report into a zip, wraps the zip in a multipart form body and posts it with libcurl,
 * reducing the outcome to one bool. The body is built whole in memory, so a large package costs
 * its size again in RAM. The one piece of shared state is the host override, guarded by a mutex;
 * an empty override means the bundle's setting is asked.
 */
#include "Reporters/VexmoorError/Report/Upload.h"

#include <curl/curl.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Localization.h"
#include "Reporters/VexmoorError/Report/Package.h"
#include "Reporters/VexmoorError/Report/Report.h"

namespace {

constexpr uint64_t kReferenceDate = 978307200;  // 2001-01-01 00:00:00 UTC in Unix seconds
constexpr long kTimeoutSeconds = 60;

std::mutex gHostLock;
std::string gHost;

// Reporting the full size tells libcurl that the bytes were taken; a smaller number would abort
// the transfer. Without a callback the answer would be printed to stdout.
size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

std::string LastComponent(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

uint64_t SecondsSinceReferenceDate() {
    const time_t now = std::time(nullptr);
    // Compares before subtracting, as the unsigned difference would wrap: 978307200 gives 0 and
    // 978307201 gives 1.
    return uint64_t(now) > kReferenceDate ? uint64_t(now) - kReferenceDate : 0;
}

std::string MakeBoundary(uint64_t seconds) {
    return "_boundary_" + std::to_string(seconds);
}

std::string IssueServiceHost() {
    {
        // The inner scope releases the lock before the bundle is asked; the override is copied
        // while the lock is held.
        std::lock_guard<std::mutex> lock(gHostLock);
        if (!gHost.empty()) return gHost;
    }
    namespace Foundation = Vexmoor::Platform::Foundation;
    return Foundation::GetBundleString(Foundation::GetMainBundlePath(), "IssueServiceHost",
                                       "issues.orvalis.invalid");
}

void SetIssueServiceHost(const std::string& host) {
    std::lock_guard<std::mutex> lock(gHostLock);
    gHost = host;
}

std::string DefaultSubmitUrl(const CReport& report) {
    std::string url = "http://" + IssueServiceHost() + ":3724/submit";
    const CKeyValuePair* project = report.FieldPair(kFieldProjectId);
    // An empty ProjectId is treated like a missing one, so the path gets no trailing slash.
    if (project != nullptr && !project->value.IsEmpty()) url += std::string("/") + project->value.c_str();
    return url;
}

bool HttpPostFile(const char* filePath, const char* url, const UploadClock& clock) {
    if (filePath == nullptr || url == nullptr || *url == '\0') return false;
    std::ifstream in(filePath, std::ios::binary);
    if (!in) return false;  // an empty part is no report
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (in.bad()) return false;

    // An empty clock falls back to the system time. The same boundary must appear in the header,
    // in the opening line and in the closing line.
    const std::string boundary = MakeBoundary(clock ? clock() : SecondsSinceReferenceDate());
    std::string body = "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + LastComponent(filePath) + "\"\r\n";
    body += "Content-Type: application/octet-stream\r\n";
    body += "Content-Transfer-Encoding: binary\r\n\r\n";
    body += bytes;
    // The CR LF in front belongs to the delimiter, not to the file, and the final "--" marks the
    // last part.
    body += "\r\n--" + boundary + "--\r\n";

    CURL* curl = curl_easy_init();
    if (curl == nullptr) return false;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Content-Type: multipart/form-data; boundary=" + boundary).c_str());
    // The whole body goes at once; no round trip to ask first.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl does not copy these bytes, so body must live until the transfer is done. The size is
    // given explicitly because a zip may contain NUL bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    const CURLcode result = curl_easy_perform(curl);
    // Stays 0 when no answer came. Redirects are not followed by default, so a 302 is itself the
    // answer and counts as success.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // Only an answer that took the report counts.
    return result == CURLE_OK && status > 0 && status < 400;
}

bool PostCasebookReportPackage(const CReport& report, const UploadClock& clock) {
    CStr zipPath(256);
    {
        CCasebookPackage package;
        if (!package.HasZip()) return false;
        const std::string document = BuildIssueDocument(report);
        package.AddFile(kFileIssueDocument, "ReportedIssue.xml", document.data(), document.size());
        for (size_t i = 0; i < report.AttachmentCount(); ++i) {
            const std::string path = report.Attachment(i);
            package.AddFile(kFileAttachment, LastComponent(path).c_str(), path.c_str());
        }
        if (!package.Finalize(zipPath)) return false;
    }
    // Both branches become a std::string, so url owns its text.
    const std::string url = report.HttpUrl().IsEmpty() ? DefaultSubmitUrl(report) : report.HttpUrl().c_str();
    // The result is kept rather than returned at once, so the zip is removed after a failed post
    // too.
    const bool sent = HttpPostFile(zipPath.c_str(), url.c_str(), clock);
    // The package holds the user's files: it does not stay behind.
    ::unlink(zipPath.c_str());
    return sent;
}
