#include "Agent/Updating/RateLimits.h"

#include "Agent/Products/Product.h"

namespace Agent {

std::vector<int32_t> SelectRateLimits(const Product& product, int64_t measuredSpeed) {
    std::vector<int32_t> limits = {-1, 2147483647};
    // The same choice as the record's own lookup, read without adding its default entry to the
    // product's table.
    product.ReadConfig([&](const ProductConfig& config) {
        if (config.thresholds.empty()) return;
        const ProductConfig::Threshold* chosen = &config.thresholds.back();
        for (const ProductConfig::Threshold& threshold : config.thresholds) {
            if (threshold.speed < measuredSpeed) {
                chosen = &threshold;
                break;
            }
        }
        limits = {chosen->red, chosen->yellow};
    });
    return limits;
}

}  // namespace Agent
