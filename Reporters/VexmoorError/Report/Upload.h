// The report's way to the issue service: the package of a report posted as one multipart form
// upload over HTTP.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CReport;

// Seconds since 2001-01-01 00:00:00 UTC.
using UploadClock = std::function<uint64_t()>;
uint64_t SecondsSinceReferenceDate();

// "_boundary_" and the seconds.
std::string MakeBoundary(uint64_t seconds);

// The issue service's host: the one set, else "IssueServiceHost" of the reporter's Info.plist,
// else a placeholder under ".invalid".
std::string IssueServiceHost();
// Empty: back to the Info.plist's.
void SetIssueServiceHost(const std::string& host);

// "http://<host>:3724/submit", with "/" and the ProjectId value when the report has one.
std::string DefaultSubmitUrl(const CReport& report);

// Posts the file as the form field "file" and waits for the answer (60 s at most). True only when
// the file could be read and a status below 400 came back.
bool HttpPostFile(const char* filePath, const char* url, const UploadClock& clock = nullptr);

// Builds the report's package and posts it to the report's httpUrl, else the default submit
// address; the zip is removed when the upload has ended.
bool PostCasebookReportPackage(const CReport& report, const UploadClock& clock = nullptr);
