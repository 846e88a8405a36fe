// Test support: JSON objects that a test writes as text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Shared/Json/Json.h"

namespace AgentTest {

// The object the text holds; a text that is no JSON object fails the test and gives an empty one.
inline ::Json::Object ParseObject(const std::string& text) {
    ::Json::Element element;
    const bool parsed = ::Json::Parse(text, element) && element.IsObject();
    EXPECT_TRUE(parsed) << text;
    return parsed ? element.AsObject() : ::Json::Object();
}

}  // namespace AgentTest
