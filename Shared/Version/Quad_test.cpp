#include "Shared/Version/Quad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "System/Debug/StackCrawl.h"

namespace {

std::vector<std::string> g_asserts;
void RecordAssert(const char* expression, const char*, const char*, int line) {
    g_asserts.push_back(std::string(expression) + "@" + std::to_string(line));
}

TEST(Quad, Parse) {
    struct Case {
        const char* text;
        const char* parsed;
    } cases[] = {
        {"1.2.3.4", "1.2.3.4"},      {"10.6.8.0-beta", "10.6.8.0"}, {"1.2.3", "-1.-1.-1.-1"},
        {"1.2.-3.4", "-1.-1.-1.-1"}, {"", "-1.-1.-1.-1"},           {"a.b.c.d", "-1.-1.-1.-1"},
        {"0.0.0.0", "0.0.0.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Quad::Parse(c.text).ToString(), c.parsed) << c.text;
    EXPECT_FALSE(Quad::Parse(static_cast<const char*>(nullptr)).IsValid());
}

TEST(Quad, Ordering) {
    EXPECT_GT(Quad(1, 10, 0, 0), Quad(1, 9, 99, 99));
    EXPECT_EQ(Quad(1, 10, 0, 0).Compare(Quad(1, 9, 99, 99)), 1);
    EXPECT_EQ(Quad(1, 2, 3, 4).Compare(Quad(1, 2, 3, 4)), 0);
    EXPECT_EQ(Quad(1, 2, 3, 4).Compare(Quad(1, 2, 3, 5)), -1);
    const Quad invalid = Quad::Invalid();
    for (const Quad& valid : {Quad(0, 0, 0, 0), Quad(1, 2, 3, 4)}) {
        EXPECT_LT(invalid, valid);
        EXPECT_LE(invalid, valid);
        EXPECT_NE(invalid, valid);
        EXPECT_GE(valid, invalid);
    }
    EXPECT_EQ(invalid.ToString(), "-1.-1.-1.-1");
}

TEST(Quad, CopiesAndParts) {
    Quad a(1, 2, 3, 4);
    const Quad b(a);
    EXPECT_EQ(b, a);
    Quad c(0, 0, 0, 0);
    EXPECT_EQ(a.CopyTo(&c), &c);
    EXPECT_EQ(c, a);
    EXPECT_EQ(a.CopyTo(nullptr), nullptr);
    a[2] = 9;
    EXPECT_EQ(a.ToString(), "1.2.9.4");
    EXPECT_EQ(b[3], 4);
}

TEST(Quad, AnIndexOutsideThePartsIsAnAssertionAndTouchesNothing) {
    const auto previous = Vexmoor::Debug::SetAssertHandler(&RecordAssert);
    g_asserts.clear();
    Quad q(1, 2, 3, 4);
    const Quad& view = q;
    EXPECT_EQ(view[-1], -1);
    EXPECT_EQ(view[4], -1);
    q[4] = 77;
    q[-1] = 77;
    EXPECT_EQ(q.ToString(), "1.2.3.4");
    EXPECT_EQ(g_asserts, (std::vector<std::string>{"index >= 0@108", "index < Size()@109",
                                                   "index < Size()@116", "index >= 0@115"}));
    Vexmoor::Debug::SetAssertHandler(previous);
}

}  // namespace
