// Compares byte strings and, when they differ, names the sizes and the first
// differing offset instead of printing both.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace Shared::BitTorrent::Testing {

inline ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                         << ", first difference at offset " << at;
}

}  // namespace Shared::BitTorrent::Testing
