// The result record of every installer step: a severity, a message template
// (localisation keys in braces), a numeric code and the code's detail text.
// Steps fold their results so that the worst one wins.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

// Severities.
inline constexpr int32_t kSeverityOk = 0;
inline constexpr int32_t kSeverityNote = 1;
inline constexpr int32_t kSeverityWarning = 2;
inline constexpr int32_t kSeverityError = 3;
inline constexpr int32_t kSeverityHalted = 4;

// Codes.
inline constexpr int32_t kCodeNone = 100;
inline constexpr int32_t kCodeReadFailure = 102;
inline constexpr int32_t kCodeWriteFailure = 104;
inline constexpr int32_t kCodeDiskFull = 105;
inline constexpr int32_t kCodeFileFailure = 108;
inline constexpr int32_t kCodeStreamingFailure = 110;
inline constexpr int32_t kCodeGeneric = 111;

// The pair a status takes its code and detail from.
struct InstallerErrorCode {
    int32_t code = kCodeNone;
    std::string detail;

    static InstallerErrorCode None() { return {kCodeNone, {}}; }
    static InstallerErrorCode Generic() { return {kCodeGeneric, {}}; }
};

class InstallerStatus {
public:
    // Severity 0, empty message, code 100, empty detail.
    InstallerStatus() = default;
    explicit InstallerStatus(int32_t severity) : severity_(severity) {}
    InstallerStatus(int32_t severity, std::string message,
                    InstallerErrorCode code = InstallerErrorCode::None())
        : severity_(severity),
          message_(std::move(message)),
          code_(code.code),
          detail_(std::move(code.detail)) {}

    static InstallerStatus Ok() { return {}; }
    // Severity 3 with the generic code (111) unless a code record is given.
    static InstallerStatus Error(std::string message,
                                 InstallerErrorCode code = InstallerErrorCode::Generic()) {
        return {kSeverityError, std::move(message), std::move(code)};
    }
    static InstallerStatus Warning(std::string message) { return {kSeverityWarning, std::move(message)}; }
    static InstallerStatus Halt(std::string message) { return {kSeverityHalted, std::move(message)}; }

    // Takes the other's severity and message; its code and detail only while
    // this record's code is still 100, so the first real code stays.
    InstallerStatus& Merge(const InstallerStatus& other);
    // The fold of a sequence: merges only when the other is at least as severe.
    InstallerStatus& MergeIfWorse(const InstallerStatus& other) {
        if (other.severity_ >= severity_) Merge(other);
        return *this;
    }

    // Error or halted.
    bool IsFailure() const { return severity_ > kSeverityWarning; }

    int32_t Severity() const { return severity_; }
    const std::string& Message() const { return message_; }
    int32_t Code() const { return code_; }
    const std::string& Detail() const { return detail_; }

    // An error that a "nonfatal" block must not lower to a logged line (content that failed a
    // check must not be installed); taken over by Merge with the severity.
    void SetStopsInNonfatal(bool stops) { stopsInNonfatal_ = stops; }
    bool StopsInNonfatal() const { return stopsInNonfatal_; }

    void SetSeverity(int32_t severity) { severity_ = severity; }
    void SetMessage(std::string message) { message_ = std::move(message); }

private:
    int32_t severity_ = kSeverityOk;
    std::string message_;
    int32_t code_ = kCodeNone;
    std::string detail_;
    bool stopsInNonfatal_ = false;
};
