#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Packages/Streaming/Manifest.h"

namespace Vexmoor::Streaming {
namespace {

using Seen = std::vector<std::pair<std::string, std::uint32_t>>;

bool Collect(const char* name, std::uint32_t flags, void* user) {
    auto* seen = static_cast<Seen*>(user);
    seen->emplace_back(name, flags);
    return true;
}

// Items come in the order the text lists them (not the order of their path identifiers), with
// the full flag word (bit 31 included); disabled and empty items are left out, and an item added
// by a builder comes after the ones read.
TEST(ManifestFileItems, ManifestOrderEnabledAndNotEmpty) {
    std::string text =
        "version=2\n"
        "file=Data/sound.PKV\n\tsize=10\n\tflags=2147483648\n"
        "file=Data/zeta.PKV\n\tsize=5\n\tflags=4\n"
        "file=Data/empty.PKV\n\tsize=0\n\tflags=4\n"
        "file=Data/tagged.PKV\n\tsize=7\n\ttag=EXP9\n"
        "file=Data/expansion1.PKV\n\tsize=3\n\tflags=2147483665\n"
        "file=Data/alpha.PKV\n\tsize=1\n\tflags=18\n";
    ManifestInfo manifest;
    ASSERT_TRUE(ManifestInfo::ReadDirectFileFromBuffer(&manifest, text.data(), text.size()));
    manifest.EnableFileItemsByTags({"base"});
    Manifests::FileItem added("Data/added.PKV");
    added.size = 9;
    added.flags = 0x10;
    manifest.AddFileItem(12345, added);

    Seen seen;
    EXPECT_TRUE(manifest.EnumerateFileItems(&Collect, &seen));
    const Seen expected = {{"Data/sound.PKV", 0x80000000u},
                           {"Data/zeta.PKV", 0x4u},
                           {"Data/expansion1.PKV", 0x80000011u},
                           {"Data/alpha.PKV", 0x12u},
                           {"Data/added.PKV", 0x10u}};
    EXPECT_EQ(seen, expected);
}

TEST(ManifestFileItems, AFalseAnswerStopsTheWalk) {
    std::string text = "version=2\nfile=a\n\tsize=1\nfile=b\n\tsize=1\nfile=c\n\tsize=1\n";
    ManifestInfo manifest;
    ASSERT_TRUE(ManifestInfo::ReadDirectFileFromBuffer(&manifest, text.data(), text.size()));
    int calls = 0;
    EXPECT_FALSE(manifest.EnumerateFileItems(
        [](const char*, std::uint32_t, void* user) { return ++*static_cast<int*>(user) < 2; }, &calls));
    EXPECT_EQ(calls, 2);
    ManifestInfo empty;
    EXPECT_TRUE(empty.EnumerateFileItems(&Collect, &calls));
}

}  // namespace
}  // namespace Vexmoor::Streaming
