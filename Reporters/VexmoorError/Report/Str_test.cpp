#include "Reporters/VexmoorError/Report/Str.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CStr, GrowsInlineThenToTheHeapKeepingOrNot) {
    CStr text(8);
    text.Set("1234567", 7);  // 8 bytes with the terminator: still inline
    EXPECT_TRUE(text.IsInline());
    EXPECT_STREQ(text.c_str(), "1234567");
    text.Append("8", 1);  // 9 bytes: to the heap, kept
    EXPECT_FALSE(text.IsInline());
    EXPECT_EQ(text.HeapCapacity(), 9u);
    EXPECT_STREQ(text.c_str(), "12345678");
    text.Append("9", 1);  // 1.5 times the capacity
    EXPECT_EQ(text.HeapCapacity(), 13u);
    EXPECT_STREQ(text.c_str(), "123456789");
    text.Append(std::string(100, 'x').c_str(), 100);  // the need wins over 1.5 times
    EXPECT_EQ(text.HeapCapacity(), 110u);
    EXPECT_EQ(text.Length(), 109u);
    EXPECT_EQ(std::string(text.c_str()).substr(0, 9), "123456789");
    // A shorter text stays in the heap buffer it has.
    text.Set("ab", 2);
    EXPECT_FALSE(text.IsInline());
    EXPECT_STREQ(text.c_str(), "ab");
    // Growth without keeping starts empty.
    text.GrowTo(500, false);
    EXPECT_EQ(text.Length(), 0u);
    EXPECT_STREQ(text.c_str(), "");
    text.Clear();
    EXPECT_TRUE(text.IsInline());
    EXPECT_EQ(text.HeapCapacity(), 0u);

    CStr grow(4);
    grow.Set("abc", 3);
    grow.GrowTo(20, true);  // inline to heap, kept
    EXPECT_STREQ(grow.c_str(), "abc");
    EXPECT_EQ(grow.Length(), 3u);
}

TEST(CStr, EditsAndQueries) {
    CStr text(16);
    text.Printf("%s-%d", "Casebook", 42);
    EXPECT_STREQ(text.c_str(), "Casebook-42");
    text.Printf("%s!", text.c_str());  // printing its own text
    EXPECT_STREQ(text.c_str(), "Casebook-42!");
    text.ToLower();
    EXPECT_STREQ(text.c_str(), "casebook-42!");
    text.Replace('-', '_');
    EXPECT_STREQ(text.c_str(), "casebook_42!");
    size_t at = 99;
    EXPECT_TRUE(text.Find('B', false, at));
    EXPECT_EQ(at, 4u);
    EXPECT_FALSE(text.Find('B', true, at));
    EXPECT_EQ(at, text.Length());
    EXPECT_TRUE(text.Find('o', true, at, 2));
    EXPECT_EQ(at, 5u);

    CStr part(4);
    EXPECT_TRUE(text.Substring(part, 0, 8));
    EXPECT_STREQ(part.c_str(), "casebook");
    EXPECT_TRUE(text.Substring(part, 3, 3));
    EXPECT_STREQ(part.c_str(), "");
    EXPECT_FALSE(text.Substring(part, 5, 100));
    EXPECT_FALSE(text.Substring(part, 5, 4));
    EXPECT_TRUE(text.Substring(text, 9, 11));  // into itself
    EXPECT_STREQ(text.c_str(), "42");
    text.Truncate(1);
    EXPECT_STREQ(text.c_str(), "4");
    text.Truncate(10);
    EXPECT_STREQ(text.c_str(), "4");
    text.Append(text.c_str(), text.Length());  // appending its own text
    EXPECT_STREQ(text.c_str(), "44");

    const CStr copy(256, text);
    EXPECT_EQ(copy.InlineCapacity(), 256u);
    EXPECT_STREQ(copy.c_str(), "44");
}

}  // namespace
