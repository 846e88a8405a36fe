/*
 * Exercises the small helpers with literal inputs and compares results against values worked out
 * by hand. Nearly all the tests build their data on the stack and stand alone. The exception is
 * the repeat test: IsRepeat keeps a remembered pair and a suppression switch between calls, so the
 * order of its lines matters.
 */
#include "System/Storage/SmallOps.h"

#include <gtest/gtest.h>

namespace Vexmoor::Util {
namespace {

TEST(SmallOps, SignMagnitude) {
    // The top bit only chooses the sign: 0x80000005 has magnitude 5 and gives -5. 0x80000000 is a
    // negative zero and comes out as plain 0, while all bits set gives the lowest result,
    // -0x7FFFFFFF.
    struct Case {
        uint32_t bits;
        int64_t value;
    } cases[] = {{0x80000005u, -5},        {5, 5}, {0, 0}, {0x80000000u, 0}, {0xFFFFFFFFu, -0x7FFFFFFF},
                 {0x7FFFFFFFu, 0x7FFFFFFF}};
    for (const Case& c : cases) {
        const int32_t raw = int32_t(c.bits);
        EXPECT_EQ(SignMagnitudeToInt64(&raw), c.value) << std::hex << c.bits;
    }
}

TEST(SmallOps, KeepMaximum) {
    double field = 2.0;
    KeepMaximum(&field, 1.0);
    EXPECT_EQ(field, 2.0);
    KeepMaximum(&field, 3.5);
    EXPECT_EQ(field, 3.5);
}

TEST(SmallOps, IdVectors) {
    // Key 1 occurs twice, so the lookup must stop at the first match, value 10. Its next pointer
    // then lets a caller carry on from index 1.
    const std::vector<IdEntry> entries = {{1, 10, 100}, {2, 20, 200}, {1, 11, 110}};
    const IdValue first = FindValueById(entries, 1);
    EXPECT_EQ(first.value, 10);
    EXPECT_EQ(first.next, &entries[1]);
    EXPECT_EQ(FindValueById(entries, 2).next, &entries[2]);
    EXPECT_EQ(FindValueById(entries, 3).value, -1);
    EXPECT_EQ(FindValueById(entries, 3).next, nullptr);
    EXPECT_TRUE(HasPair(entries, 20, 200));
    EXPECT_FALSE(HasPair(entries, 20, 100));  // words of different entries
    // An empty vector matches nothing, not even the zeros a default entry would hold.
    EXPECT_FALSE(HasPair({}, 0, 0));
}

// Has the members the list templates name; secondKey is needed only by the two-key forms.
struct Node {
    int32_t key;
    int32_t secondKey;
    Node* next;
};

TEST(SmallOps, ListWalks) {
    // Built back to front so that each next pointer has a target; the walk order is a (7,1), b
    // (5,1), c (7,2).
    Node c{7, 2, nullptr}, b{5, 1, &c}, a{7, 1, &b};
    std::vector<Node*> seen;
    // Captures nothing, so it converts to a plain function pointer; the vector travels through
    // context instead.
    auto collect = [](void* context, Node* node) {
        static_cast<std::vector<Node*>*>(context)->push_back(node);
    };
    // Node is spelled out because a lambda or nullptr argument would make template deduction fail.
    EXPECT_TRUE(ForEachMatching<Node>(&a, 7, 1, collect, &seen));
    EXPECT_EQ(seen, std::vector<Node*>({&a}));
    seen.clear();
    EXPECT_TRUE(ForEachMatching<Node>(&a, 7, collect, &seen));
    EXPECT_EQ(seen, std::vector<Node*>({&a, &c}));
    EXPECT_TRUE(ForEachMatching<Node>(&a, 5, nullptr, nullptr));  // matched, nothing called
    EXPECT_FALSE(ForEachMatching<Node>(&a, 9, 9, collect, &seen));
    std::vector<Node*> out;
    EXPECT_TRUE(CollectMatching(&a, 7, &out));
    EXPECT_EQ(out, std::vector<Node*>({&a, &c}));
    EXPECT_FALSE(CollectMatching(&b, 8, &out));
    EXPECT_TRUE(HasMatching(&b, 7));
    EXPECT_FALSE(HasMatching(&c, 5));  // the walk starts at the given node
    EXPECT_TRUE(HasMatching(&a, 7, 2));
    // Both keys must sit in one node: 5 is in b and 2 is in c, so the pair is not found.
    EXPECT_FALSE(HasMatching(&a, 5, 2));
    EXPECT_FALSE(HasMatching<Node>(nullptr, 7));
}

TEST(SmallOps, RepeatsOfTheSamePair) {
    const int32_t first[4] = {0, 1, 0, 2}, other[4] = {9, 1, 9, 2}, third[4] = {0, 1, 0, 3};
    EXPECT_FALSE(IsRepeat(first));
    EXPECT_TRUE(IsRepeat(other));  // words 1 and 3 match the pair before
    EXPECT_FALSE(IsRepeat(third));
    EXPECT_TRUE(IsRepeat(third));
    // Suppression hides the answer without forgetting the pair: once it is lifted, the same record
    // counts as a repeat again. Lifting it also keeps the switch from leaking into later tests.
    SetRepeatSuppressed(true);
    EXPECT_FALSE(IsRepeat(third));
    SetRepeatSuppressed(false);
    EXPECT_TRUE(IsRepeat(third));
}

TEST(SmallOps, RecordAccessors) {
    // 1 << 40 does not fit in 32 bits, so a narrowed copy of the last field would show.
    RangeRecord source{1, 2, 3, 1LL << 40}, copy;
    EXPECT_EQ(CopyRangeRecord(&source, &copy), 1LL << 40);
    EXPECT_EQ(copy.third, 3);
    DoublePair pair;
    EXPECT_EQ(SetDouble(&pair, 2.5), &pair);
    EXPECT_EQ(pair.second, 2.5);
    EXPECT_STREQ(GetThirdText(nullptr), "");
    TextRecord text{0, 0, "t"};
    EXPECT_STREQ(GetThirdText(&text), "t");
    HeldRecord held;
    held.words[2] = 33;
    held.words[9] = 99;
    held.flag = 4;
    EXPECT_EQ(GetTenthWord(&held), 99);
    EXPECT_EQ(GetFlagByte(&held), 4);
    EXPECT_EQ(GetId(&held), 33);
    EXPECT_EQ(GetTenthWord(nullptr), 0);
    EXPECT_EQ(GetFlagByte(nullptr), 0);
    EXPECT_EQ(GetId(nullptr), -1);
    // Starts non-zero so that the 0 stored for a null source is visible.
    int64_t out = 5;
    EXPECT_FALSE(GetOffsetPair(nullptr, &out));
    EXPECT_EQ(out, 0);
    const int64_t value = 12;
    EXPECT_TRUE(GetOffsetPair(&value, &out));
    EXPECT_EQ(out, 12);
    const int64_t sub = 100;
    HeaderSpan from, span;
    from.words[6] = 7;
    span.start = 1000;
    // 1000 + 24 = 1024 without a sub-record; the second call adds its 100 for 1124, and the null
    // source leaves the words as they were.
    EXPECT_EQ(SetEndAfterHeader(&span, &from), 1024);
    EXPECT_EQ(span.words[6], 7);
    span.subRecordSize = &sub;
    EXPECT_EQ(SetEndAfterHeader(&span, nullptr), 1124);
}

TEST(SmallOps, TextHelpers) {
    std::string text = "keep";
    // Only the pointer to the flag counts; ClearIf does not read the value behind it.
    int flag = 1;
    EXPECT_EQ(String::ClearIf(nullptr, &text, nullptr), &text);
    EXPECT_EQ(text, "keep");
    String::ClearIf(nullptr, &text, &flag);
    EXPECT_EQ(text, "");
    EXPECT_EQ(String::ClearIf(nullptr, nullptr, &flag), nullptr);
    std::string out = "a";
    String::AppendPadded(out, {3, "b"});
    EXPECT_EQ(out, "a   b");
    // A negative count adds no blanks and a null text adds nothing, so the output stays the same.
    String::AppendPadded(out, {-2, nullptr});
    EXPECT_EQ(out, "a   b");
}

}  // namespace
}  // namespace Vexmoor::Util
