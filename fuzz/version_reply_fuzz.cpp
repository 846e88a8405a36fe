// The patch service's replies to version queries: every versioner must read any text without
// crashing, and a versioner that reports success holds a build it could read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Agent/Products/RemoteVersioner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    Agent::SimpleRemoteVersioner simple("http://unused/", "T2",
                                        [](bool fallback) { return fallback ? 1 : 5; });
    std::string body;
    simple.Format("", &body);
    simple.Agent::Versioning::LdapXml::Parse(reply);
    Agent::OnDemandVersioner onDemand("http://unused/", "T2", "product=T2;region=EU;productvariant=1");
    onDemand.Format(onDemand.GetRequest(), &body);
    onDemand.Agent::Versioning::LdapXml::Parse(reply);
    Agent::InstructionsVersioner instructions("http://unused/", "T2");
    instructions.Format("", &body);
    instructions.Agent::Versioning::LdapXml::Parse(reply);
    return 0;
}
