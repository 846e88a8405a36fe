#include "Agent/ProductSpecific/MainGameProductSpecifics.h"

#include "Agent/ProductSpecific/TX2LPProductSpecific.h"
#include "Agent/ProductSpecific/TX2ProductSpecific.h"

std::unique_ptr<BaseProductSpecific> CreateMainGameProductSpecific(const std::string& productCode) {
    if (productCode == "t2" || productCode == "t2t" || productCode == "t2b")
        return std::make_unique<TX2ProductSpecific>();
    if (productCode == "tx2_lp") return std::make_unique<TX2LPProductSpecific>();
    return nullptr;
}
