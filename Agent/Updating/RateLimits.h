// The rate limits an update component runs with, chosen from the product's speed table for the
// download speed the engine measured.
#pragma once

#include <cstdint>
#include <vector>

namespace Agent {

class Product;

// The (red, yellow) pair of the product's first threshold slower than the speed, else of its
// slowest one; {-1, 2147483647} when the product has no thresholds.
std::vector<int32_t> SelectRateLimits(const Product& product, int64_t measuredSpeed);

}  // namespace Agent
