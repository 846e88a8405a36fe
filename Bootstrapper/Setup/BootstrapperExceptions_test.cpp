/*
 * Checks the path from an error code to the class, title, identifier and help link that belong to
 * it. Expected titles mostly come from the same text table the exceptions use, so those cases test
 * the choice of key rather than the wording; the directory title is written out because a detail
 * is formatted into it. The identifiers are written out too, which pins the order of the error
 * table.
 */
#include "Bootstrapper/Setup/BootstrapperExceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>

#include "Bootstrapper/Setup/LocalizedTexts.h"
#include "Bootstrapper/Setup/ProductConfig.h"

namespace {

using namespace Bootstrapper;

// The text locale is shared by the whole process. It is set before each case and put back
// afterwards, so that a case that ends early in German does not change the titles the next one
// sees.
class Exceptions : public ::testing::Test {
protected:
    void SetUp() override { SetTextLocale("enUS"); }
    void TearDown() override { SetTextLocale("enUS"); }
};

// ThrowForCode throws exactly the class of the code, no subclass.
template <typename T>
bool Is(const BootstrapperException& e) {
    // On a reference to a polymorphic class typeid gives the type of the object thrown, so a
    // subclass of T does not match, as it would with dynamic_cast.
    return typeid(e) == typeid(T);
}

// The input code and the code reported differ for 19, 20, 0 and -3: each falls to the plain base
// class, which reports 1.
TEST_F(Exceptions, ThrowForCodeThrowsTheClassOfEachCode) {
    struct Case {
        int code;
        int expectedCode;
        bool (*is)(const BootstrapperException&);
        const char* title;
    };
    const Case cases[] = {
        {1, 1, Is<BootstrapperException>, "Err_Generic_Title"},
        {2, 2, Is<BadConnectionException>, "Err_Connection_Title"},
        {3, 3, Is<ServerErrorException>, "Err_Server_Title"},
        {4, 4, Is<AgentMissingException>, "Err_No_Agent_Title"},
        {5, 5, Is<ClientMissingException>, "Err_No_Client_Title"},
        {6, 6, Is<DownloadFailedException>, "Err_Download_Title"},
        {7, 7, Is<AgentLaunchFailedException>, "Err_Agent_Launch_Title"},
        {8, 8, Is<ExtractionFailedException>, "Err_Extract_Failed_Title"},
        {9, 9, Is<IOFailedException>, "Err_IO_Title"},
        {10, 10, Is<DirectoryCreationFailedException>, "Err_Dir_Create_Title"},
        {11, 11, Is<FileCreationFailedException>, "Err_File_Create_Title"},
        {12, 12, Is<ClientLaunchFailedException>, "Err_Client_Launch_Title"},
        {13, 13, Is<ClientUpdateFailedException>, "Err_Client_Update_Title"},
        {14, 14, Is<WriteFileException>, "Err_File_Write_Title"},
        {15, 15, Is<OpenFileException>, "Err_File_Open_Title"},
        {16, 16, Is<InsufficientDiskException>, "Err_Disk_Full_Title"},
        {17, 17, Is<FailedToElevateException>, "Err_Admin_Required_Title"},
        {18, 18, Is<SetupLaunchFailedException>, "Err_Setup_Launch_Title"},
        // 19 has a class, but a launched copy is never told to show it.
        {19, 1, Is<BootstrapperException>, "Err_Generic_Title"},
        {20, 1, Is<BootstrapperException>, "Err_Generic_Title"},
        {0, 1, Is<BootstrapperException>, "Err_Generic_Title"},
        {-3, 1, Is<BootstrapperException>, "Err_Generic_Title"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The checks stand in the handler and would be skipped without a word if nothing arrived
        // there; the flag makes that a failure.
        bool caught = false;
        try {
            ThrowForCode(c.code);
        } catch (const BootstrapperException& e) {
            caught = true;
            EXPECT_EQ(e.GetCode(), c.expectedCode);
            EXPECT_TRUE(c.is(e)) << typeid(e).name();
            std::string expected = GetLocalizedText(c.title);
            // Of the three text classes only the one of code 10 has a title with a "%s" in
            // English, so the empty text shows there as (""). Codes 9 and 11 show their titles
            // unchanged.
            if (c.code == 10)
                expected =
                    "Failed to create a required directory(\"\"). Please make sure you are "
                    "running this program as an administrator and try again.";
            EXPECT_EQ(e.GetMessage(), expected);
        }
        EXPECT_TRUE(caught);
    }
}

TEST_F(Exceptions, TextClassesFormatTheirTextIntoTheTitle) {
    const DirectoryCreationFailedException folder("/Users/Shared/X");
    EXPECT_EQ(folder.GetCode(), 10);
    EXPECT_EQ(
        folder.GetMessage(),
        "Failed to create a required directory(\"/Users/Shared/X\"). Please make sure you are running this "
        "program as an administrator and try again.");
    // The same object is asked again after the switch: the title is looked up at each call, not
    // kept from construction. Only the path is checked, as the words around it change with the
    // locale.
    SetTextLocale("deDE");
    EXPECT_NE(folder.GetMessage().find("(\"/Users/Shared/X\")"), std::string::npos) << folder.GetMessage();
    SetTextLocale("enUS");

    // A detail is data: its own directives are shown, never read.
    const DirectoryCreationFailedException odd("/tmp/%s%n%x");
    // Were the text read as a format, "%n" would write to memory and "%x" would print a number;
    // here all three directives come out as typed.
    EXPECT_NE(odd.GetMessage().find("(\"/tmp/%s%n%x\")"), std::string::npos);
    // A title without "%s" shows as it stands; the message keeps to 1023 bytes.
    EXPECT_EQ(IOFailedException("rename a b").GetMessage(), GetLocalizedText("Err_IO_Title"));
    // The long text leaves no trace, since this title has no place for it and so nothing has to be
    // cut.
    EXPECT_EQ(FileCreationFailedException(std::string(3000, 'p').c_str()).GetMessage(),
              GetLocalizedText("Err_File_Create_Title"));
    // This title does take its text in, so the result passes the limit and is cut to exactly 1023
    // bytes.
    const DirectoryCreationFailedException longPath(std::string(3000, 'p').c_str());
    EXPECT_EQ(longPath.GetMessage().size(), 1023u);
    // The plain text class keeps its text but shows the generic message.
    const BootstrapperExceptionStr state("Invalid transition state: 7");
    EXPECT_EQ(state.GetCode(), 1);
    EXPECT_EQ(state.GetText(), "Invalid transition state: 7");
    EXPECT_EQ(state.GetMessage(), GetLocalizedText("Err_Generic_Title"));
}

// The Agent's number travels beside the error code and never replaces it: 2410 as a code would lie
// outside the table and give empty texts.
TEST_F(Exceptions, AgentCodeClassesReportTheGenericCodeAndKeepTheValue) {
    const UpdateImpededException impeded(2410);
    EXPECT_EQ(impeded.GetCode(), 1);
    EXPECT_EQ(impeded.GetValue(), 2410);
    EXPECT_EQ(impeded.GetMessage(), GetLocalizedText("Err_Generic_Title"));
    EXPECT_EQ(impeded.GetErrorId(), "VXMPTS00001");
    try {
        // Thrown as the derived class and caught as its base, the way a handler that wants the
        // Agent's number for either update failure can do it.
        throw UpdateFailureException(2300);
    } catch (const BootstrapperExceptionInt& e) {
        EXPECT_EQ(e.GetValue(), 2300);
        EXPECT_EQ(e.GetCode(), 1);
    }
    EXPECT_EQ(ClientConflictException().GetCode(), 1);
    EXPECT_EQ(ClientInstallFailedException().GetCode(), 1);
}

TEST_F(Exceptions, EveryRowHasItsIdentifierAndKeys) {
    // Written out and not computed from the index, because the sequence goes from H to J and the
    // last identifier has another prefix.
    const char* ids[kErrorInfoCount] = {"",
                                        "VXMPTS00001",
                                        "VXMPTS00002",
                                        "VXMPTS00003",
                                        "VXMPTS00004",
                                        "VXMPTS00005",
                                        "VXMPTS00006",
                                        "VXMPTS00007",
                                        "VXMPTS00008",
                                        "VXMPTS00009",
                                        "VXMPTS0000A",
                                        "VXMPTS0000B",
                                        "VXMPTS0000C",
                                        "VXMPTS0000D",
                                        "VXMPTS0000E",
                                        "VXMPTS0000F",
                                        "VXMPTS0000G",
                                        "VXMPTS0000H",
                                        "VXMPTS0000J",
                                        "VXMAPPBTS0000K"};
    for (int code = 0; code < kErrorInfoCount; ++code) {
        SCOPED_TRACE(code);
        const ErrorInfo& row = GetErrorInfoRow(code);
        EXPECT_STREQ(row.errorId, ids[code]);
        // Row 0 has an empty title key, which the length check below would reject.
        if (code == 0) continue;
        const std::string title = row.titleKey;
        // Must stop the case on failure: with a shorter key the unsigned subtraction below would
        // wrap round.
        ASSERT_GT(title.size(), 6u);
        // Takes off the six characters of "_Title": "Err_Disk_Full_Title" has 19, which leaves the
        // 13 of "Err_Disk_Full".
        const std::string stem = title.substr(0, title.size() - 6);
        EXPECT_EQ(title.substr(stem.size()), "_Title");
        EXPECT_EQ(std::string(row.bodyKey), stem + "_Body");
        EXPECT_EQ(std::string(row.urlKey), stem + "_URL");
        // A key without a text comes back in braces, so a first character other than '{' shows
        // that the title was found.
        EXPECT_NE(GetLocalizedText(row.titleKey).front(), '{') << "every title has a text";
        EXPECT_EQ(GetLocalizedText(row.bodyKey), "{" + stem + "_Body}") << "bodies have no texts";
    }
    // 20 is the first index past the table and must give the empty row.
    EXPECT_STREQ(GetErrorInfoRow(20).errorId, "");
    // Code 19 gets its identifier only through its class, since ThrowForCode(19) throws the
    // generic exception.
    EXPECT_EQ(SecondLoginDisabledException().GetErrorId(), "VXMAPPBTS0000K");
    EXPECT_EQ(SetupLaunchFailedException().GetErrorId(), "VXMPTS0000J");
    EXPECT_EQ(BootstrapperException().GetBodyText(), "{Err_Generic_Body}");
}

TEST_F(Exceptions, ErrorLinkNamesLocaleAndIdentifier) {
    const std::string link = BuildErrorLink("deDE", "VXMPTS0000G");
    const std::string path = "/ORVL/deDE/setup/error/VXMPTS0000G";
    // Guards the subtraction in the next check against a link shorter than the path.
    ASSERT_GE(link.size(), path.size());
    EXPECT_EQ(link.substr(link.size() - path.size()), path);
    EXPECT_EQ(link, "https://deDE." + GetProductSettings().helpLinkHost + path);
    // An identifier taken from an exception leads to the same address as one written by hand.
    EXPECT_EQ(BuildErrorLink("deDE", InsufficientDiskException().GetErrorId().c_str()), link);
    // A locale that is no locale code cannot move the link to another host or path.
    EXPECT_EQ(BuildErrorLink("evil.example/x", "VXMPTS00001"),
              "https://enUS." + GetProductSettings().helpLinkHost + "/ORVL/enUS/setup/error/VXMPTS00001");
    // A null locale is treated like a malformed one and gives the "enUS" address.
    EXPECT_EQ(BuildErrorLink(nullptr, "VXMPTS00001"), BuildErrorLink("enUS", "VXMPTS00001"));
}

}  // namespace
