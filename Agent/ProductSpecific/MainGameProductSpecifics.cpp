#include "Agent/ProductSpecific/MainGameProductSpecifics.h"

#include "Agent/ProductSpecific/TX2LPProductSpecific.h"
#include "Agent/ProductSpecific/TX2ProductSpecific.h"

std::unique_ptr<BaseProductSpecific> MakeMainGameProductSpecifics(int32_t productKind) {
    switch (productKind) {
        case TX2::kProductKindGame:
            return std::make_unique<TX2ProductSpecific>();
        case TX2::kProductKindLanguagePack:
            return std::make_unique<TX2LPProductSpecific>();
        default:
            return nullptr;
    }
}
