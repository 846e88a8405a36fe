/*
 * Compares the texts from the accessors with literal English strings, so a change of wording,
 * spacing or placeholder shows up here. Before each test the fixture makes sure a Qt application
 * object exists and selects the same current product; afterwards it tears the game registry down,
 * so a product chosen in one test does not carry over. The tests go from the code table to the
 * product name read at lookup, then to the accessors that take arguments, and last to a translator
 * put in and taken out again while the accessors are being called. The translator test needs the
 * application object, because that is where Qt keeps its installed translators.
 */
#include "Launcher/AgentClient/AgentErrors.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>
#include <string>

#include "Launcher/Core/Game.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"

namespace {

using namespace Kestrin;

// Expected for a code outside the main table and for 2600 with an empty message. It is spelled out
// here instead of being fetched from GetUnexpectedInstallErrorText, so the wording itself is under
// test.
const char kDefault[] =
    "An unexpected error occurred while trying to install. Please try again or contact Customer Support.";

// The first call creates the application object and later calls return at once, so one object
// serves all the tests and lives until the process exits. Qt allows only one such object at a
// time.
void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    // QCoreApplication takes argc by reference and goes on using argc and argv for as long as it
    // exists, so all three variables are static like the object itself. As plain locals they would
    // dangle after the first call.
    static int argc = 1;
    static char name[] = "LauncherAgentClient_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

// The registry is shared by the whole process, which is why the product is selected anew before
// each test and dropped after it. ProductNameIsTakenAtLookup switches to another product and
// relies on this to leave the others unaffected.
class AgentErrors : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        InstallProductSpecificFactory();
        // The expected texts spell this product's name as "Morrik III Beta"; the rows for 807,
        // 2101 and 2511 depend on it.
        GameRegistry::Instance().SetCurrentProductCode("M3beta");
    }
    void TearDown() override { GameRegistry::Teardown(); }
};

// Each row gives a code, the Agent's message passed along with it, and the full text expected. The
// two rows for 2600 show the message winning when it is there and the default when it is empty;
// the row for 2211 passes a message that must not appear.
TEST_F(AgentErrors, EveryCodeGetsItsText) {
    struct Case {
        int code;
        std::string message;
        std::string text;
    } const cases[] = {
        {807, "",
         "Data required to install this game could not be found.  Please try again. If this error reoccurs, "
         "please "
         "try installing Morrik III Beta as a digital download on Orvalis."},
        {2100, "", "An unexpected disk error occurred.  Please contact Customer Support."},
        {2101, "",
         "The disk doesn't have enough free space to install Morrik III Beta. Please free up space."},
        {2110, "", "An unexpected file management error has occurred.  Please try again."},
        {2111, "",
         "Failed to read a required file.  Please close all other applications, temporarily deactivate your "
         "anti-virus software, and try again."},
        {2112, "",
         "Failed to write to a required file.  Please close all other applications, temporarily deactivate "
         "your "
         "anti-virus software, and try again."},
        {2113, "",
         "Failed to change permissions on a critical file.  Please log in as an administrator and try "
         "again."},
        {2115, "",
         "Failed to launch a critical file.  Please close all other applications, temporarily deactivate "
         "your "
         "anti-virus software, and try again.  Alternatively, log in as an administrator and try again."},
        {2116, "",
         "A required file is locked by another application.  Please close all other applications, "
         "temporarily "
         "deactivate your anti-virus software, and try again."},
        {2126, "",
         "A folder could not be accessed because it is locked by another application.  Please close all "
         "other "
         "applications, temporarily deactivate your anti-virus software, and try again."},
        {2130, "",
         "An unexpected error occurred in the Orvalis Update Agent registry.  Please contact Customer "
         "Support."},
        {2131, "", "Failed to read from the Orvalis Update Agent registry. Please contact Customer Support."},
        {2132, "", "Failed to write to the Orvalis Update Agent registry.  Please contact Customer Support."},
        {2140, "", "An unexpected decryption error occurred.  Please contact Customer Support."},
        {2150, "",
         "An unexpected threading error has occurred.  Please restart your computer and try again."},
        {2151, "", "Failed to create thread.  Please restart your computer and try again."},
        {2160, "",
         "You do not have permission to perform this action because you lack the necessary privileges. "
         "Please make "
         "sure you are running this program as an administrator and try again. If you are running Windows, "
         "select "
         "\"yes\" if a window pops up asking you to allow changes to your computer.\n\nIf this error "
         "reoccurs, please "
         "speak with your system administrator, or contact Customer Support."},
        {2200, "",
         "Failed to connect to the internet.  Please check your internet connection and try again."},
        {2212, "",
         "Failed to download a required file.  Please check your internet connection and try again."},
        {2213, "",
         "This download isn't authorized by the Vexmoor Tracker.  Please contact Customer Support."},
        {2220, "", "Failed to download information about the next patch. Check your network connection."},
        {2230, "", "An unexpected streaming error occurred.  Please contact Customer Support."},
        {2231, "",
         "Failed to start the streaming download. Please check your internet connection and try again."},
        {2300, "",
         "An unexpected communication error occurred.  Please try again or contact Customer Support."},
        {2310, "", "An unexpected JSON communication error occurred.  Please contact Customer Support."},
        {2400, "",
         "An unexpected error occurred in the Orvalis Update Agent.  Please contact Customer Support."},
        {2421, "", "This product or game identifier was not recognized. Please contact Customer Support."},
        {2422, "",
         "Information needed for the Orvalis Update Agent registry was not found.  Please try again."},
        {2423, "",
         "Information needed for the Orvalis Update Agent registry was not understood.  Please contact "
         "Customer "
         "Support."},
        {2424, "",
         "Information needed for the Orvalis Update Agent registry was not found or was not understood.  "
         "Please "
         "contact Customer Support."},
        {2425, "",
         "An unexpected error occurred while downloading a backup file.  Please contact Customer Support."},
        {2430, "",
         "An unexpected error occurred while handling a resource. Please contact Customer Support."},
        {2431, "",
         "An unexpected error occurred while adding a child resource. Please contact Customer Support."},
        {2432, "",
         "An unexpected error occurred while finding a task for this resource. Please contact Customer "
         "Support."},
        {2433, "",
         "An unexpected error occurred while creating a resource. Please contact Customer Support."},
        {2500, "", "An unexpected system error occurred. Please contact customer support."},
        {2511, "",
         "Your operating system does not meet the minimum specs for Morrik III Beta. This installation will "
         "be "
         "canceled."},
        {2600, "Das Spiel ist kaputt.", "Das Spiel ist kaputt."},
        {2600, "", kDefault},
        {2601, "",
         "Your computer's Secondary Logon (Run As....) service is disabled, preventing Vexmoor Agent from "
         "working as "
         "intended. Please close all other applications, temporarily deactivate your anti-virus software, "
         "and try "
         "again.  Alternatively, log in as an administrator and try again."},
        // Not in the main table: the default, and never the Agent's message.
        {2211, "message", kDefault},
        {800, "", kDefault},
        {0, "", kDefault},
        {-1, "", kDefault},
    };
    // EXPECT lets the loop go on after a mismatch, and the streamed code tells which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(GetAgentErrorText(c.code, c.message).toStdString(), c.text) << c.code;
}

// Asks for the same code before and after the product changes. A text that was built once and kept
// would still name the first product and fail the second check.
TEST_F(AgentErrors, ProductNameIsTakenAtLookup) {
    EXPECT_TRUE(GetAgentErrorText(2101, "").contains("Morrik III Beta"));
    GameRegistry::Instance().SetCurrentProductCode("drv");
    EXPECT_TRUE(GetAgentErrorText(2101, "").contains("install Dravoth Realms."));
}

// The accessors run while the array is being filled, which is after SetUp, so the application
// object and the product are already in place. Rows such as "Old Game", "patching" and "M3" check
// that an argument is put in at both places where the text uses it, and the empty disc label shows
// that an empty argument simply leaves a gap. The last row compares two accessors with each other,
// so it holds them to the same wording without fixing what that wording is.
TEST_F(AgentErrors, FurtherCodesAndPlaceholders) {
    struct Case {
        QString text, expected;
    } const cases[] = {
        {GetInvalidFolderText(), "The folder you selected cannot be used. Please select a different folder."},
        {GetFolderUnusableText(),
         "The folder you selected cannot be used. Please select a different folder."},
        {GetInsertDiscText("Disc 2"), "Please insert the disc labeled Disc 2."},
        {GetPathTooLongText("1023"),
         "The file path's length exceeds the maximum size of 1023. Please try installing to a path with a "
         "shorter "
         "name."},
        {GetInstallFileDownloadFailedText("http://x/i.xml"),
         "Failed to download a required installation file (http://x/i.xml).  Please check your internet "
         "connection "
         "and try again."},
        {GetCommunicationFailedText("Vexmoor Launcher", "http://p"),
         "The application (Vexmoor Launcher) and the server (http://p) could not communicate properly. "
         "Please try "
         "again or contact Customer Support."},
        {GetOperationBusyText("install", "patching"),
         "You can't install while patching.  Please wait, or stop patching, and try again.  If this error "
         "reoccurs, "
         "please contact Customer Support."},
        {GetCannotPatchText("Old Game"),
         "Old Game cannot be patched using Orvalis.  Please log in to Old Game if you wish to update it."},
        {GetLanguagesUnavailableText("deDE", "frFR", "M3", "enUS"),
         "Your preferred language[s]; deDE, frFR are not available for M3.  If you continue, M3 will be "
         "installed in "
         "enUS."},
        {GetInsertDiscText(""), "Please insert the disc labeled ."},
        {GetInstallNotStartedText("X"), GetInstallNotStartedSecondText("X")},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

// Knows two texts of the context "AgentErrors" and has no answer for anything else, so one test
// can see translated and untranslated texts side by side.
class GermanTranslator : public QTranslator {
public:
    // The English source is the lookup key and must match byte for byte, double spaces included.
    // If the wording changes in the accessor but not here, the lookup misses and the test sees
    // English.
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (QByteArray(context) == "AgentErrors" &&
            QByteArray(source) == "An unexpected disk error occurred.  Please contact Customer Support.")
            return QString::fromUtf8("Ein unerwarteter Datenträgerfehler ist aufgetreten.");
        // The source arrives with %1 still in it, as the argument is filled in after translation.
        // The German text therefore needs its own %1: with "A" it becomes "Bitte legen Sie die
        // Disc A ein."
        if (QByteArray(context) == "AgentErrors" &&
            QByteArray(source) == "Please insert the disc labeled %1.")
            return QString::fromUtf8("Bitte legen Sie die Disc %1 ein.");
        // A null string tells Qt that this translator has no entry, and Qt then falls back to the
        // English source. The check on 2110 relies on this.
        return QString();
    }
    // The base class reports a translator without loaded data as empty. This one has its texts in
    // code, so it has to say otherwise.
    bool isEmpty() const override { return false; }
};

TEST_F(AgentErrors, InstalledTranslatorReplacesTexts) {
    GermanTranslator german;
    // Qt stores the pointer without taking ownership, so the local object has to outlive its
    // installation.
    QCoreApplication::installTranslator(&german);
    EXPECT_EQ(GetAgentErrorText(2100, ""),
              QString::fromUtf8("Ein unerwarteter Datenträgerfehler ist aufgetreten."));
    EXPECT_EQ(GetInsertDiscText("A"), "Bitte legen Sie die Disc A ein.");
    // Untranslated texts stay English.
    EXPECT_EQ(GetAgentErrorText(2110, ""),
              "An unexpected file management error has occurred.  Please try again.");
    // Asking for 2100 again after the removal proves that the German text was not kept from the
    // earlier call. It also leaves the application in English for whatever test runs next.
    QCoreApplication::removeTranslator(&german);
    EXPECT_EQ(GetAgentErrorText(2100, ""),
              "An unexpected disk error occurred.  Please contact Customer Support.");
}

}  // namespace
