// The texts of codes as the basics give them: what the layers above hand down is asked, and
// without it (a program of the basics alone) a Core code's text is its name and a host status
// reads as one the OS layer cannot name.
#include "Core/Basics/Error/ErrorCodes.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/Basics/Text/CString.h"

namespace {

struct Answer {
    ResultCode result;
    std::string text;
};

Answer TextOf(ResultCode code) {
    CString text;
    const ResultCode result = ErrorGetText(code, text, nullptr);
    return {result, text.Text()};
}

class ErrorTexts : public testing::Test {
protected:
    void SetUp() override { ErrorNamesInit(); }
    void TearDown() override {
        ErrorSetTextLookups(nullptr, nullptr);
        ErrorSetLocaleCode(0);
        ErrorNamesShutdown();
    }
};

TEST_F(ErrorTexts, WithoutLookupsACodeIsItsNameAndAStatusIsUnnamed) {
    const Answer code = TextOf(0x20030017);
    EXPECT_EQ(code.result, e_errorIdNotFound);
    EXPECT_EQ(code.text, "e_transferFailed");
    const Answer status = TextOf(2);
    EXPECT_EQ(status.result, e_success);
    EXPECT_EQ(status.text, "Unknown status - - (2)");
}

TEST_F(ErrorTexts, HandedDownLookupsAnswerForCodesAndStatuses) {
    ErrorSetLocaleCode(0x6573'4D58);  // "esMX"
    ErrorSetTextLookups(
        [](CString& text, ResultCode code, uint32_t localeCode) -> ResultCode {
            if (code != 0x20030017 || localeCode != 0x6573'4D58) return e_errorIdNotFound;
            text.Append("the transfer failed");
            return e_success;
        },
        [](CString& text, int32_t status) { text.Append(status == 2 ? "ENOENT" : "?"); });
    EXPECT_EQ(TextOf(0x20030017).text, "the transfer failed");
    const Answer unknown = TextOf(0x20030018);  // no text: the name stands
    EXPECT_EQ(unknown.result, e_errorIdNotFound);
    EXPECT_EQ(unknown.text, "e_errorKindFile(24)");
    EXPECT_EQ(TextOf(2).text, "ENOENT");
}

}  // namespace
