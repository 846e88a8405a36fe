/*
 * Implements the script operations that carry a message, show progress text, reserve disk space or
 * note a program for shutdown. Attribute setters expand their text and store it while the script
 * is read; the later phases only use what was stored. A message speaks at validation, padding
 * counts when disk space is added up, progress text appears on execution, and the shutdown program
 * is recorded at postflight.
 */
#include "Agent/AgentInstaller/Source/Operations/MessageOperations.h"

#include <cstdlib>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"

using InstallerUtil::FormatLocalized;

namespace {
constexpr int kParameterNoLaunchOnShutdown = 18;

// A missing value is treated as empty text, so the setters need no null check of their own.
std::string Expanded(const char* value) {
    return GetSymbols().Expand(value ? value : "");
}
}  // namespace

// The table is bound to SetMessageAttribute, which calls the virtual SetMessage. One table thus
// serves the three message classes, and each adds its own severity.
const AttributeParser<Message>& Message::Attributes() {
    static const AttributeParser<Message> table{{"message", &Message::SetMessageAttribute}};
    return table;
}

// Parses through the table of the base class, since the message classes have none of their own.
// The operation is stored in *out before parsing, so the caller receives and must release it even
// when an attribute is refused.
template <class T>
static InstallerStatus CreateMessage(FileOperation** out, const char** attributes) {
    T* operation = new T();
    *out = operation;
    return Message::Attributes().ParseAll(*operation, attributes);
}

InstallerStatus Flunk::Create(FileOperation** out, const char** attributes) {
    return CreateMessage<Flunk>(out, attributes);
}

InstallerStatus Flunk::SetMessage(const char* value) {
    // The error is kept in the operation and not returned: a "flunk" must not fail while the
    // script is being read, only when Validate reports the status.
    messageStatus_.Merge(InstallerStatus::Error(Expanded(value)));
    return {};
}

InstallerStatus Warn::Create(FileOperation** out, const char** attributes) {
    return CreateMessage<Warn>(out, attributes);
}

InstallerStatus Warn::SetMessage(const char* value) {
    messageStatus_.Merge(InstallerStatus::Warning(Expanded(value)));
    return {};
}

InstallerStatus Installer::Log::Create(FileOperation** out, const char** attributes) {
    return CreateMessage<Installer::Log>(out, attributes);
}

InstallerStatus Installer::Log::SetMessage(const char* value) {
    messageStatus_.Merge(InstallerStatus(kSeverityNote, Expanded(value)));
    return {};
}

const AttributeParser<ProgressMessage>& ProgressMessage::Attributes() {
    static const AttributeParser<ProgressMessage> table{{"message", &ProgressMessage::SetMessage}};
    return table;
}

InstallerStatus ProgressMessage::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<ProgressMessage>(out, attributes);
}

InstallerStatus ProgressMessage::SetMessage(const char* value) {
    message_ = Expanded(value);
    return {};
}

InstallerStatus ProgressMessage::Execute() {
    GetInstallerMessages().SetProgressMessageText(message_);
    return {};
}

// "megabytes" has to be given: without it the count keeps its initial 0xFFFFFFFF, which Validate
// refuses as too large.
const AttributeParser<PadInstallSize>& PadInstallSize::Attributes() {
    static const AttributeParser<PadInstallSize> table{{"megabytes", &PadInstallSize::SetMegabytes}};
    return table;
}

InstallerStatus PadInstallSize::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<PadInstallSize>(out, attributes);
}

InstallerStatus PadInstallSize::SetMegabytes(const char* value) {
    // A negative number becomes a huge count, which validation refuses.
    megabytes_ = uint32_t(std::atoi(Expanded(value).c_str()));
    return {};
}

InstallerStatus PadInstallSize::Validate() {
    // The limit itself is allowed: 4000 passes and 4001 is refused.
    if (megabytes_ <= kMaximumMegabytes) return {};
    return InstallerStatus::Error(FormatLocalized(
        "Amount of padding is unspecified or too large. {ContactTechSupport} (PadInstallSize::Validate)"));
}

InstallerStatus PadInstallSize::CalculateDiskSpaceAndInstallDuration() {
    // Megabytes to bytes: 4000 << 20 is 4,194,304,000. The value is widened before the shift so
    // that the calculation is done in 64 bits. Padding takes no time, hence the zero duration.
    diskSpace = uint64_t(megabytes_) << 20;
    duration = 0.0f;
    return {};
}

const AttributeParser<LaunchOnShutdown>& LaunchOnShutdown::Attributes() {
    static const AttributeParser<LaunchOnShutdown> table{{"path", &LaunchOnShutdown::SetPath}};
    return table;
}

InstallerStatus LaunchOnShutdown::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<LaunchOnShutdown>(out, attributes);
}

InstallerStatus LaunchOnShutdown::SetPath(const char* value) {
    path_ = Expanded(value);
    return {};
}

InstallerStatus LaunchOnShutdown::Validate() {
    if (path_.empty())
        return InstallerStatus::Error(
            FormatLocalized("Path not specified. {ContactTechSupport} (LaunchOnShutdown::Validate)"));
    // Any non-empty parameter text turns the launch off, "0" included. The parameter is read here
    // and remembered, so Postflight depends on Validate having run.
    skip_ = GetInstallerParameter(kParameterNoLaunchOnShutdown)[0] != '\0';
    return {};
}

InstallerStatus LaunchOnShutdown::Postflight() {
    if (!skip_) {
        InstallerState& state = GetInstallerState();
        // The two strings are joined as they stand, with no separator added between them. The
        // target path is the one in force at postflight, not the one from when the script was
        // read.
        state.SetPatchTarget((state.targetPath + path_).c_str());
    }
    return {};
}
