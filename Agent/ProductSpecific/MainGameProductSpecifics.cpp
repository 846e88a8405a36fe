/*
 * Maps a product kind to a newly made rules object, which the caller owns through the returned
 * pointer; nothing is cached between calls.
 */
#include "Agent/ProductSpecific/MainGameProductSpecifics.h"

#include "Agent/ProductSpecific/TX2LPProductSpecific.h"
#include "Agent/ProductSpecific/TX2ProductSpecific.h"

std::unique_ptr<BaseProductSpecific> MakeMainGameProductSpecifics(ProductKind kind) {
    switch (kind) {
        case kProductKindTX2:
            return std::make_unique<TX2ProductSpecific>();
        case kProductKindTX2LP:
            return std::make_unique<TX2LPProductSpecific>();
        default:
            return nullptr;
    }
}
