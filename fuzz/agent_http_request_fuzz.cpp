// The Agent's request head parser, and the texts it hands on: the header text the resource
// layer scans for its mimetype, and request bodies shown in the log with secrets hidden.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Agent/Http/HttpRequest.h"
#include "Agent/Json/TextScanner.h"
#include "Agent/Resources/Resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t marker = text.find("\r\n\r\n");
    Agent::RequestHead head;
    if (Agent::ParseRequestHead(text.substr(0, marker), &head)) {
        std::string headers;
        for (const auto& [name, value] : head.headers) headers += name + ": " + value + "\n";
        Agent::TextScanner scanner;
        scanner.Init(headers.data(), int32_t(headers.size()));
        std::string line;
        while (scanner.ReadLine(&line)) {
        }
        Agent::ResourceResponse response;
        response.headerText = headers;
        Agent::WriteReply(200, ::Json::Object(), response);
    }
    if (marker != std::string::npos) Agent::MaskSecrets(text.substr(marker + 4));
    return 0;
}
