#include "Launcher/Core/Results.h"

#include <string>

namespace Kestrin {

CommandResult::CommandResult(const Command& command)
    : type(command.type), params(command.params), uid(command.uid), failed(command.failed) {}

CommandResult::~CommandResult() = default;

bool InstallResult::HasError() const {
    return errorCode != 0 || folderError != 0 || tomeError != 0 || languageError != 0 || eulaError != 0;
}

int32_t InstallResult::GetInstallError() const {
    for (const int32_t error : {errorCode, folderError, tomeError, languageError, eulaError})
        if (error != 0) return error;
    return 0;
}

ErrorResult::ErrorResult(const Command& command)
    : CommandResult(command), exception_(std::make_unique<EngineException>()) {}

void ErrorResult::SetException(const EngineException& exception) {
    *exception_ = EngineException(exception.GetCode(), exception.GetMessage());
}

ResultHandle& ResultHandle::operator=(ResultHandle&& other) noexcept {
    if (this != &other) result_ = std::move(other.result_);
    return *this;
}

CommandResult* ResultHandle::Checked() const {
    if (!result_) throw EngineException(kErrorMissingData);
    if (result_->failed) {
        // Only an error result is ever marked failed; any other is read as it stands.
        if (const auto* error = dynamic_cast<const ErrorResult*>(result_.get())) throw error->GetException();
    }
    return result_.get();
}

void ResultHandle::ThrowWrongClass(const CommandResult* held) {
    // Reading a result as a class it is not would read past its storage.
    throw EngineException(kErrorMissingData,
                          "Result of command type " + std::to_string(held->type) + " read as another class");
}

}  // namespace Kestrin
