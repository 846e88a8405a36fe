// The failures of the setup run that the user sees. Each class stands for one error code, the row
// of the error table that gives the identifier shown to the user and the key of its localised
// title. Exceptions are thrown by value and caught by reference (const BootstrapperException&).
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace Bootstrapper {

// One row of the error table (index = code): identifier, title, body and URL keys.
struct ErrorInfo {
    const char* errorId;
    const char* titleKey;
    const char* bodyKey;
    const char* urlKey;
};

inline constexpr int kErrorInfoCount = 20;
// The row of a code; row 0 (four empty texts) for a code outside 1 to 19.
const ErrorInfo& GetErrorInfoRow(int32_t code);

class BootstrapperException : public virtual std::exception {
public:
    ~BootstrapperException() override = default;
    virtual int32_t GetCode() const { return 1; }
    // The localised title of the row (a text class formats its own text into it).
    virtual std::string GetMessage() const;
    virtual std::string GetBodyText() const;
    // The row's identifier, as shown beside the message ("VXMPTS00006").
    virtual std::string GetErrorId() const;
    // The key's text in the current locale, the key in braces when the table has none.
    virtual std::string Localize(const char* key) const;
    virtual const ErrorInfo& GetErrorInfo() const { return GetErrorInfoRow(GetCode()); }
};

// Carries a text of its own (a path, a detail); the base class itself shows the generic message.
class BootstrapperExceptionStr : public virtual BootstrapperException {
public:
    explicit BootstrapperExceptionStr(const char* text) : text_(text != nullptr ? text : "") {}
    // Text classes: the localised title with the text in place of its "%s", at most 1023 bytes.
    std::string GetMessage() const override;
    const std::string& GetText() const { return text_; }

private:
    std::string text_;
};

// Carries an Agent error code.
class BootstrapperExceptionInt : public virtual BootstrapperException {
public:
    explicit BootstrapperExceptionInt(int32_t value) : value_(value) {}
    virtual int32_t GetValue() const { return value_; }

private:
    int32_t value_;
};

#define VEXMOOR_BOOTSTRAPPER_EXCEPTION(Name, code)        \
    class Name : public virtual BootstrapperException {   \
    public:                                               \
        int32_t GetCode() const override { return code; } \
    }
#define VEXMOOR_BOOTSTRAPPER_TEXT_EXCEPTION(Name, code)                     \
    class Name : public virtual BootstrapperExceptionStr {                  \
    public:                                                                 \
        explicit Name(const char* text) : BootstrapperExceptionStr(text) {} \
        int32_t GetCode() const override { return code; }                   \
    }

// Code 1, generic message.
VEXMOOR_BOOTSTRAPPER_EXCEPTION(ClientConflictException, 1);
VEXMOOR_BOOTSTRAPPER_EXCEPTION(ClientInstallFailedException, 1);

class UpdateFailureException : public virtual BootstrapperExceptionInt {
public:
    explicit UpdateFailureException(int32_t agentCode) : BootstrapperExceptionInt(agentCode) {}
};
class UpdateImpededException : public virtual BootstrapperExceptionInt {
public:
    explicit UpdateImpededException(int32_t agentCode) : BootstrapperExceptionInt(agentCode) {}
};

VEXMOOR_BOOTSTRAPPER_EXCEPTION(BadConnectionException, 2);
VEXMOOR_BOOTSTRAPPER_EXCEPTION(ServerErrorException, 3);
VEXMOOR_BOOTSTRAPPER_EXCEPTION(AgentMissingException, 4);
VEXMOOR_BOOTSTRAPPER_EXCEPTION(ClientMissingException, 5);
VEXMOOR_BOOTSTRAPPER_EXCEPTION(DownloadFailedException, 6);
VEXMOOR_BOOTSTRAPPER_EXCEPTION(AgentLaunchFailedException, 7);
VEXMOOR_BOOTSTRAPPER_EXCEPTION(ExtractionFailedException, 8);
VEXMOOR_BOOTSTRAPPER_TEXT_EXCEPTION(IOFailedException, 9);
VEXMOOR_BOOTSTRAPPER_TEXT_EXCEPTION(DirectoryCreationFailedException, 10);
VEXMOOR_BOOTSTRAPPER_TEXT_EXCEPTION(FileCreationFailedException, 11);
VEXMOOR_BOOTSTRAPPER_EXCEPTION(ClientLaunchFailedException, 12);
VEXMOOR_BOOTSTRAPPER_EXCEPTION(ClientUpdateFailedException, 13);
VEXMOOR_BOOTSTRAPPER_EXCEPTION(WriteFileException, 14);
VEXMOOR_BOOTSTRAPPER_EXCEPTION(OpenFileException, 15);
VEXMOOR_BOOTSTRAPPER_EXCEPTION(InsufficientDiskException, 16);
VEXMOOR_BOOTSTRAPPER_EXCEPTION(FailedToElevateException, 17);
VEXMOOR_BOOTSTRAPPER_EXCEPTION(SetupLaunchFailedException, 18);
VEXMOOR_BOOTSTRAPPER_EXCEPTION(SecondLoginDisabledException, 19);

#undef VEXMOOR_BOOTSTRAPPER_EXCEPTION
#undef VEXMOOR_BOOTSTRAPPER_TEXT_EXCEPTION

// Throws the class of a code (a launched copy told to show one); the text classes with an empty
// text; 1, 19 and every other code a plain BootstrapperException. Never returns.
[[noreturn]] void ThrowForCode(int32_t code);

// The help address of an error: "https://<locale>.<help host>/ORVL/<locale>/setup/error/<id>",
// the host a product setting (ProductConfig.h). A locale that is not four ASCII letters is taken
// as "enUS", so that no text can change the address's host or path.
std::string BuildErrorLink(const char* locale, const char* errorId);

}  // namespace Bootstrapper
