#include "Agent/AgentInstaller/Source/Engine/ProductKinds.h"

#include <strings.h>

#include <mutex>

#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"

namespace {

struct CodeRow {
    const char* code;
    ProductKind kind;
};

// Searched in order; the first match wins.
constexpr CodeRow kCodes[] = {
    {"drv", kProductKindDRV},
    {"drvt", kProductKindDRV},
    {"drvb", kProductKindDRV},
    {"t2", kProductKindTX2},
    {"t2t", kProductKindTX2},
    {"t2b", kProductKindTX2},
    {"m3", kProductKindM3},
    {"m3t", kProductKindM3},
    {"m3b", kProductKindM3},
    {"clnt", kProductKindKestrin},
    {"cltt", kProductKindKestrin},
    {"cltb", kProductKindKestrin},
    {"orvb", kProductKindKestrin},
    {"orvt", kProductKindKestrin},
    {"lnv", kProductKindKestrin},
    {"lnvt", kProductKindKestrin},
    {"lnvb", kProductKindKestrin},
    {"drv_patch", kProductKindDRVPatcher},
    {"t2_patch", kProductKindTX2Patcher},
    {"m3_patch", kProductKindM3Patcher},
    {"simple_patch", kProductKindSimplePatcher},
    {"drv_migpatch", kProductKindDRVMigrationPatcher},
    {"drv_lp", kProductKindDRVLP},
    {"tx2_lp", kProductKindTX2LP},
    {"tq", kProductKindTQ},
    {"tq_usb", kProductKindTQUSB},
    {"m2", kProductKindM2},
    {"dra3", kProductKindDRA3},
};

std::mutex g_factoryLock;

ProductSpecificsFactory& Factory() {
    static ProductSpecificsFactory factory;
    return factory;
}

}  // namespace

ProductKind LookupProductKind(const std::string& code) {
    for (const CodeRow& row : kCodes) {
        const size_t length = std::char_traits<char>::length(row.code);
        if (code.size() <= length && strncasecmp(code.c_str(), row.code, code.size()) == 0) return row.kind;
    }
    return kProductKindUnknown;
}

void SetProductSpecificsFactory(ProductSpecificsFactory factory) {
    std::lock_guard<std::mutex> lock(g_factoryLock);
    Factory() = std::move(factory);
}

std::unique_ptr<BaseProductSpecific> CreateProductSpecifics(const std::string& code) {
    const ProductKind kind = LookupProductKind(code);
    std::unique_ptr<BaseProductSpecific> specifics;
    if (kind < kProductKindTQ) {
        ProductSpecificsFactory factory;
        {
            std::lock_guard<std::mutex> lock(g_factoryLock);
            factory = Factory();
        }
        if (factory) specifics = factory(kind);
    }
    if (!specifics)
        InstallerDebugLog("No product rules for product code '%s' (kind %d).", code.c_str(), int(kind));
    return specifics;
}
