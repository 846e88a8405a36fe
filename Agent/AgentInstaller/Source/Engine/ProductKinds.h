// Which product rules an installer run uses: the product code chosen by the
// hosting task names a product kind, and the room of product specifics (which
// sits above the installer) creates the class of that kind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Agent/AgentInstaller/Source/Base/ProductRules.h"

// The product kinds of the code table, in its order.
enum ProductKind : int32_t {
    kProductKindDRV = 0,
    kProductKindTX2 = 1,
    kProductKindM3 = 2,
    kProductKindKestrin = 3,
    kProductKindLunvale = 4,
    kProductKindDRVPatcher = 5,
    kProductKindTX2Patcher = 6,
    kProductKindM3Patcher = 7,
    kProductKindSimplePatcher = 8,
    kProductKindDRVMigrationPatcher = 9,
    kProductKindDRVLP = 10,
    kProductKindTX2LP = 11,
    kProductKindTQ = 12,
    kProductKindTQUSB = 13,
    kProductKindM2 = 14,
    kProductKindDRA3 = 15,
    kProductKindUnknown = 16,
};

// The kind of the first table row that the code matches: the code equals the row code's first
// characters for the code's own length, case ignored (so "" matches the first row).
ProductKind LookupProductKind(const std::string& code);

// Creates the product rules of a kind, or null when that kind has no class (yet).
using ProductSpecificsFactory = std::function<std::unique_ptr<BaseProductSpecific>(ProductKind kind)>;
// Installed by the room of product specifics; empty removes it.
void SetProductSpecificsFactory(ProductSpecificsFactory factory);

// The rules of the code's kind; null (logged with the kind) for kinds that create none.
std::unique_ptr<BaseProductSpecific> CreateProductSpecifics(const std::string& code);
