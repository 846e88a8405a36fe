// Test support: JSON texts that a test writes and reads.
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

// The text with every `from` replaced by `to`.
inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The text as a JSON string, quotes and escapes included.
inline std::string Quoted(const std::string& text) {
    return ::Json::Write(::Json::Element(text));
}

// The element the text holds; null for a text that is no JSON.
inline ::Json::Element Parsed(const std::string& text) {
    ::Json::Element element;
    if (!::Json::Parse(text, element)) return ::Json::Element();
    return element;
}

}  // namespace AgentTest
