// The OS layer's texts over a test bundle made in a temporary folder: locale names, the resource
// cache, the "key=value" reader's rules and host status texts.
#include "Core/Os/OsText.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "Core/Basics/Error/ErrorCodes.h"
#include "Core/Basics/Text/CString.h"

namespace {

constexpr uint32_t Code(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint32_t(uint8_t(t[3]));
}

// A bundle of its own per call, as resources once read stay for the process.
std::string MakeBundle(const std::string& localisation, const std::string& name, const std::string& bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "ostext-XXXXXX").string();
    const std::string root = mkdtemp(pattern.data());
    const std::string folder = root + "/Test.app/Contents/Resources/" + localisation + ".lproj";
    EXPECT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before the bundle's path is returned.
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    return root + "/Test.app";
}

// Points the resources at a test bundle for the length of a block. The destructor sets the empty
// path, which means the running program's bundle, and not the path that was set before.
struct BundleScope {
    explicit BundleScope(const std::string& path) { OsSetResourceBundlePath(path); }
    ~BundleScope() { OsSetResourceBundlePath(""); }
};

TEST(OsText, LocaleCodesNameTheBundlesLocalisations) {
    EXPECT_EQ(OsGetLocalizationName(Code("esMX")), "es-419");
    EXPECT_EQ(OsGetLocalizationName(Code("zhTW")), "zh-Hant");
    EXPECT_EQ(OsGetLocalizationName(Code("ptBR")), "pt-BR");
    EXPECT_EQ(OsGetLocalizationName(Code("xxYY")), "en");

    // Code 0 takes the bundle's localisations in the user's order.
    const std::string bundle = MakeBundle("de", "AppErrors.txt", "x=1");
    EXPECT_EQ(system(("mkdir -p '" + bundle + "/Contents/Resources/fr.lproj'").c_str()), 0);
    BundleScope scope(bundle);
    // setenv may replace the storage that getenv's pointer refers to, so the value is copied
    // first; the pointer itself later only tells set from unset.
    const char* saved = getenv("LANGUAGE");
    const std::string keep = saved ? saved : "";
    // The bundle holds both "de" and "fr", so the user's order decides: "fr" wins here although
    // "de" sorts first.
    setenv("LANGUAGE", "fr_FR:de_DE", 1);
    EXPECT_EQ(OsGetLocalizationName(0), "fr");
    setenv("LANGUAGE", "de_DE", 1);
    EXPECT_EQ(OsGetLocalizationName(0), "de");
    if (saved)
        setenv("LANGUAGE", keep.c_str(), 1);
    else
        unsetenv("LANGUAGE");

    // A bundle with no resources folder offers no localisations, which leads to the "en" fallback.
    BundleScope none("/nonexistent/Nothing.app");
    EXPECT_EQ(OsGetLocalizationName(0), "en");
}

TEST(OsText, AResourceIsReadOnceAndAMissingOneIsLoggedEveryTime) {
    const std::string bundle = MakeBundle("en", "Thing.txt", "first");
    BundleScope scope(bundle);
    const std::string* data = LoadLocalizedResource("Thing.txt", Code("enUS"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(*data, "first");
    // With the file gone, the same pointer can come only from the cache. enGB and enUS both map to
    // "en", so they share one entry.
    ASSERT_EQ(unlink((bundle + "/Contents/Resources/en.lproj/Thing.txt").c_str()), 0);
    EXPECT_EQ(LoadLocalizedResource("Thing.txt", Code("enGB")), data);  // same localisation, cached

    // Two rounds show that a miss is not remembered; the capture starts anew in each, so one
    // round's message cannot satisfy the other.
    for (int call = 0; call < 2; ++call) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(LoadLocalizedResource("Missing.txt", Code("enUS")), nullptr);
        EXPECT_NE(
            testing::internal::GetCapturedStderr().find("Could not read resource Missing.txt for locale en"),
            std::string::npos);
    }
}

TEST(OsText, ResourceValuesFollowTheLineRules) {
    // In the fourth case the first value is empty and the second is cut to nothing before its
    // note. A lone '\r' ends that second line, so the third gives "later".
    struct Case {
        const char* file;
        const char* key;
        uint32_t result;
        const char* value;
    } const cases[] = {
        {"\xEF\xBB\xBF"
         "e_fileNotFound=File missing // note",
         "e_fileNotFound", 0, "File missing"},
        {"e_fileNotFound =x", "e_fileNotFound", 0x2001000D, ""},
        {"E_FILENOTFOUND=upper", "e_fileNotFound", 0, "upper"},
        {"e_fileNotFound=\r\ne_fileNotFound= // only a note\re_fileNotFound=later", "e_fileNotFound", 0,
         "later"},
        {"e_fileNotFoundX=longer\n\n\ne_fileNotFound=right", "e_fileNotFound", 0, "right"},
        {"e_fileNotFound", "e_fileNotFound", 0x2001000D, ""},
        {"a=b//not a comment", "a", 0, "b//not a comment"},
        {"", "a", 0x2001000D, ""},
    };
    for (const Case& c : cases) {
        const std::string bundle = MakeBundle("en", "Values.txt", c.file);
        BundleScope scope(bundle);
        CString value;
        // Code 0 settles on "en", the bundle's only localisation. Where no line matches, the fresh
        // value must stay empty.
        EXPECT_EQ(OsReadResourceValue("Values.txt", value, c.key, 0), c.result) << c.file;
        EXPECT_STREQ(value.Text(), c.value) << c.file;
    }
}

TEST(OsText, HostStatusTextsNameTheStatusAndItsNumber) {
    CString text;
    OsGetStatusText(text, ENOENT);
    EXPECT_STREQ(text.Text(), "ENOENT - No such file or directory - (2)");
    text.Clear();
    // As a signed number 0xA0010000 is 2684420096 - 4294967296 = -1610547200. Being negative it
    // has no name, and the empty comment leaves two spaces between the dashes.
    OsGetStatusText(text, int32_t(0xA0010000u));
    EXPECT_STREQ(text.Text(), "Unknown status -  - (-1610547200)");

    CString message;
    EXPECT_EQ(OsGetErrorText(message, 0xA0010000u, 0), 0x2001000Du);  // host codes are not looked up
}

}  // namespace
