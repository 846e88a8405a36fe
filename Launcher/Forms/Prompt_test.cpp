/*
 * Checks the prompt against the real forms of three products: which buttons show, their captions,
 * the answers by click and key, copying, retranslation and line breaking. Tests first make a
 * product current with UseProduct, because the prompt's form and style are looked up when it is
 * built, and the fixture clears that global state afterwards. Most tests drive the prompt with
 * synthetic events and no visible window; the last one shows it on a real X server and saves
 * pictures.
 */
#include "Launcher/Forms/Prompt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "Launcher/Core/Game.h"
#include "Launcher/Forms/Forms.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Widgets/PushButton.h"
#include "WidgetTestSupport.h"

namespace {

// A product's code for the registry and the resource root its forms are loaded from. The root
// begins with a slash, which the screenshot names skip.
struct ProductCase {
    const char* code;
    const char* root;
};
const ProductCase kProducts[] = {{"T2", "/tx2"}, {"DRV", "/drv"}, {"M3", "/m3"}};

// The product's record is current and only its resource root answers bare names.
void UseProduct(const ProductCase& product, const char* uiLocale = "enUS") {
    // Starts from an empty registry, so nothing set for the previous product or locale carries
    // over into this one.
    Kestrin::GameRegistry::Teardown();
    Kestrin::InstallProductSpecificFactory();
    Kestrin::GameRegistry::Instance().SetCurrentProductCode(product.code);
    // The locale belongs to the current game, so it can be set only after the product code has
    // been chosen.
    Kestrin::GetCurrentGame()->uiLocale = uiLocale;
    // The search paths are global to the process. Without emptying them first, an earlier
    // product's root could still answer for the same form name.
    QDir::setSearchPaths(QStringLiteral("kestrin"), QStringList());
    Kestrin::AddResourceSearchPath(product.root);
}

// These three helpers find the widgets by the object names the constructor uses, since the
// prompt's own pointers are private. They give null when the form has no such widget.
QVPushButton* Yes(Prompt& prompt) {
    return prompt.findChild<QVPushButton*>("yesButton");
}
QVPushButton* No(Prompt& prompt) {
    return prompt.findChild<QVPushButton*>("noButton");
}
QLabel* Text(Prompt& prompt) {
    return prompt.findChild<QLabel*>("textBrowser");
}

class PromptTest : public ::testing::Test {
protected:
    // Runs before each test body, and so before any prompt is built: Qt needs its application
    // object before the first widget.
    void SetUp() override { WidgetTest::App(); }
    void TearDown() override {
        // Undoes what UseProduct set, so the next test in this process starts without a product or
        // a resource root.
        Kestrin::GameRegistry::Teardown();
        QDir::setSearchPaths(QStringLiteral("kestrin"), QStringList());
    }
};

TEST_F(PromptTest, ButtonsFollowTheFlagsAndTheGivenTexts) {
    struct Case {
        int buttons;
        bool setTexts;
        const char* yesText;
        const char* noText;
        const char* yesShown;  // null: hidden
        const char* noShown;
    };
    // Yes and No without texts expect the form's own captions, as the prompt writes none for them.
    // In the row with "Later", the empty yes text falls back to the Ok flag while the no text
    // replaces "Cancel". Cancel alone is 8: 8 & 5 is 0, which hides yesButton.
    const Case cases[] = {
        {Prompt::Ok, false, "", "", "Ok", nullptr},
        {Prompt::Yes | Prompt::No, false, "", "", "Yes", "No"},
        {Prompt::Yes | Prompt::No, true, "Begin", "Close Launcher", "Begin", "Close Launcher"},
        {Prompt::Ok, true, "", "", "Ok", nullptr},
        {Prompt::Ok | Prompt::Cancel, false, "", "", "Ok", "Cancel"},
        {Prompt::Ok | Prompt::Cancel, true, "", "Later", "Ok", "Later"},
        {Prompt::Cancel, false, "", "", nullptr, "Cancel"},
    };
    for (const ProductCase& product : kProducts) {
        UseProduct(product);
        for (const Case& c : cases) {
            Prompt prompt("Something happened.", c.buttons);
            if (c.setTexts) prompt.setButtonTexts(c.yesText, c.noText);
            // Stops here if the form lacks a widget, because the checks below dereference all
            // three.
            ASSERT_TRUE(Yes(prompt) && No(prompt) && Text(prompt)) << product.code;
            const std::string label = std::string(product.code) + " buttons " + std::to_string(c.buttons);
            // The prompt is never shown in this test, so isHidden is asked: isVisible would be
            // false for every button.
            EXPECT_EQ(!Yes(prompt)->isHidden(), c.yesShown != nullptr) << label;
            EXPECT_EQ(!No(prompt)->isHidden(), c.noShown != nullptr) << label;
            if (c.yesShown) {
                EXPECT_EQ(Yes(prompt)->text(), QString(c.yesShown)) << label;
            }
            if (c.noShown) {
                EXPECT_EQ(No(prompt)->text(), QString(c.noShown)) << label;
            }
            // This message is short enough to pass through the fitting step unchanged.
            EXPECT_EQ(Text(prompt)->text(), QStringLiteral("Something happened."));
            EXPECT_EQ(prompt.windowTitle(), Kestrin::GetProductName()) << label;
            EXPECT_TRUE(Text(prompt)->testAttribute(Qt::WA_TransparentForMouseEvents));
        }
    }
}

TEST_F(PromptTest, ExecAnswersOneForYesAndZeroForNo) {
    UseProduct(kProducts[0]);
    for (const bool yes : {true, false}) {
        Prompt prompt("Go on?", Prompt::Yes | Prompt::No);
        // The button is also the timer's context object, so the click is dropped if the button is
        // gone before the timer fires.
        QPushButton* button = yes ? Yes(prompt) : No(prompt);
        // Clicked from inside exec's own loop, once it runs.
        QTimer::singleShot(0, button, [button] { button->click(); });
        // exec returns the dialog's result code: accept gives 1 and reject gives 0.
        EXPECT_EQ(prompt.exec(), yes ? 1 : 0);
    }
}

TEST_F(PromptTest, ReturnEnterAndSpacePressTheDefaultButton) {
    struct Case {
        int buttons;
        int key;
        Qt::KeyboardModifiers modifiers;
        int result;  // -1: the prompt stays open
    };
    // The keypad's Enter carries KeypadModifier, which the prompt masks off, so it counts as a
    // plain key. Cancel alone makes noButton the default, so Return rejects with 0. Escape is left
    // to the base class, which rejects. Control+Return matches neither branch and leaves the
    // prompt open.
    const Case cases[] = {
        {Prompt::Ok, Qt::Key_Return, Qt::NoModifier, 1},
        {Prompt::Ok, Qt::Key_Space, Qt::NoModifier, 1},
        {Prompt::Ok, Qt::Key_Enter, Qt::KeypadModifier, 1},
        {Prompt::Yes | Prompt::No, Qt::Key_Return, Qt::NoModifier, 1},
        {Prompt::Ok | Prompt::Cancel, Qt::Key_Space, Qt::NoModifier, 1},
        {Prompt::Cancel, Qt::Key_Return, Qt::NoModifier, 0},
        {Prompt::Ok, Qt::Key_Escape, Qt::NoModifier, 0},
        {Prompt::Ok, Qt::Key_Return, Qt::ControlModifier, -1},
    };
    for (const ProductCase& product : kProducts) {
        UseProduct(product);
        for (const Case& c : cases) {
            Prompt prompt("Something happened.", c.buttons);
            int result = -1;
            // finished carries the result code, so -1 remains only if no key closed the dialog.
            QObject::connect(&prompt, &QDialog::finished, [&result](int r) { result = r; });
            // show returns at once, unlike exec. keyClick then delivers the key directly, and the
            // click, the slot and finished have all run by the time it returns.
            prompt.show();
            QTest::keyClick(&prompt, Qt::Key(c.key), c.modifiers);
            EXPECT_EQ(result, c.result) << product.code << " buttons " << c.buttons << " key " << c.key;
        }
    }
}

TEST_F(PromptTest, ControlCCopiesTheTextAsShown) {
    UseProduct(kProducts[0]);
    // Long enough that the label cannot show it as given, so the text shown and the message
    // differ.
    const QString longPath = QStringLiteral(
        "Could not write /Applications/Games/Tharvex/Library/Caches/Downloads/Packages/Updates/"
        "VeryLongFolderName/AnotherVeryLongFolderName/file.pkv because the disk is full.");
    for (const QString& message : {QStringLiteral("Short."), longPath}) {
        Prompt prompt(message, Prompt::Ok);
        // Emptied first, so that text left by the previous round cannot pass for a fresh copy.
        QApplication::clipboard()->clear();
        QTest::keyClick(&prompt, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), Text(prompt)->text());
        if (message == longPath) {
            // Proves that the comparison above tells the label's text from the stored message;
            // with the short message alone both would be equal.
            EXPECT_NE(Text(prompt)->text(), message);
        }
        // Any other modifier leaves the clipboard alone.
        QApplication::clipboard()->clear();
        // The prompt compares the modifiers for equality, so Control with Shift is not taken as
        // Control+C.
        QTest::keyClick(&prompt, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
    }
}

TEST_F(PromptTest, ALanguageChangeRetranslatesTheCaptionsAndReappliesTheMessage) {
    UseProduct(kProducts[1], "deDE");
    Prompt prompt("Nachricht", Prompt::Ok | Prompt::Cancel);
    // No translator is installed yet, so tr gives back its source text. The German caption differs
    // from it only in case: "Ok" becomes "OK".
    EXPECT_EQ(Yes(prompt)->text(), QStringLiteral("Ok"));

    QVTranslator german;
    ASSERT_TRUE(german.load(QStringLiteral(":/loc/de_DE")));
    QCoreApplication::installTranslator(&german);
    // Overwrites the label behind the prompt's back; the message can come back only if it is set
    // again from the stored copy.
    Text(prompt)->setText("scribbled over");
    // The application posts the change to its windows; the change posts the re-titling.
    QCoreApplication::sendPostedEvents(&prompt, QEvent::LanguageChange);
    // The language change alone has not touched the caption yet: the new text arrives with the
    // second event, delivered on the next line.
    EXPECT_NE(Yes(prompt)->text(), QStringLiteral("OK"));
    QCoreApplication::sendPostedEvents(&prompt, QFramelessDialog::kRetitleEvent);
    EXPECT_EQ(Yes(prompt)->text(), QStringLiteral("OK"));
    EXPECT_EQ(No(prompt)->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(Text(prompt)->text(), QStringLiteral("Nachricht"));
    // Removing the translator is a language change too, so both posted events are delivered again
    // and the source captions return.
    QCoreApplication::removeTranslator(&german);
    QCoreApplication::sendPostedEvents(&prompt, QEvent::LanguageChange);
    QCoreApplication::sendPostedEvents(&prompt, QFramelessDialog::kRetitleEvent);
    EXPECT_EQ(No(prompt)->text(), QStringLiteral("Cancel"));
}

// As a user meets it: every product's prompt on the X server under three languages, answered by
// a pointer click, and Control+C putting the text on the X clipboard.
// A long message is broken into lines at blanks, each as wide as the label can draw it in the
// font of the product's style: the label never has to break a line again, inside a word. The
// application's own font is another, narrower one.
TEST_F(PromptTest, ALongMessageBreaksAtBlanksIntoLinesThatFitInTheDrawnFont) {
    // The application font is shared by the whole process, so it is kept here and put back at the
    // end.
    const QFont saved = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans Condensed"), 7));
    const QString message = QStringLiteral(
        "You do not have permission to perform this action because you lack the necessary privileges. "
        "Please make sure you are running this program as an administrator and try again.");
    for (const ProductCase& product : kProducts) {
        SCOPED_TRACE(product.code);
        UseProduct(product);
        Prompt prompt(message, Prompt::Ok);
        QLabel* label = Text(prompt);
        ASSERT_NE(label, nullptr);
        // Applies the style sheet now. Before polishing, font() could still answer the
        // application's narrow font, and the widths would be measured in the wrong one.
        label->ensurePolished();
        const QFontMetrics drawn(label->font());
        // The breaks are newline characters in the label's text itself, so splitting there gives
        // the lines as they were fitted.
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        EXPECT_GT(lines.size(), 1);
        for (const QString& line : lines)
            EXPECT_LE(drawn.horizontalAdvance(line), label->width()) << line.toStdString();
        // Only blanks became line ends: every word is whole.
        QString joined = lines.join(QLatin1Char(' '));
        // Equality also shows that nothing was cut from the message and that each break took the
        // place of exactly one blank.
        EXPECT_EQ(joined, message);
    }
    QApplication::setFont(saved);
}

TEST_F(PromptTest, OnScreenInEveryProductAndLanguage) {
    ON_X_SERVER();
    struct Language {
        const char* file;
        const char* uiLocale;
        const char* ok;
    };
    // Each row names one language in the translation file's form and in the game's form, with the
    // caption expected for the Ok flag.
    const Language languages[] = {
        {"en_US", "enUS", "Ok"}, {"de_DE", "deDE", "OK"}, {"tr_TR", "trTR", "Tamam"}};
    for (const ProductCase& product : kProducts) {
        for (const Language& language : languages) {
            UseProduct(product, language.uiLocale);
            // A default-constructed QLocale holds the current default, which is restored at the
            // end of each round.
            const QLocale saved;
            QLocale::setDefault(QLocale(language.file));
            QVTranslator translator;
            ASSERT_TRUE(translator.load(QStringLiteral(":/loc/") + language.file));
            QCoreApplication::installTranslator(&translator);
            {
                Prompt prompt("The update could not be installed. Try again?", Prompt::Yes | Prompt::No);
                prompt.setModal(false);
                prompt.show();
                // The X server maps and activates windows asynchronously, so the test waits for
                // both before it takes a picture or sends input.
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt));
                prompt.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&prompt));
                // root + 1 skips the leading slash: "/tx2" and "de_DE" give "Prompt-tx2-de_DE".
                WidgetTest::SaveShot(&prompt,
                                     QStringLiteral("Prompt-%1-%2").arg(product.root + 1, language.file));
                // The form's captions are "allcaps": in capitals in every language.
                EXPECT_EQ(Yes(prompt)->text(), Yes(prompt)->text().toUpper());

                QApplication::clipboard()->clear();
                QTest::keyClick(&prompt, Qt::Key_C, Qt::ControlModifier);
                // The clipboard is polled for up to 60000 ms, a minute, instead of being read once
                // right after the key.
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] {
                        return QApplication::clipboard()->text(QClipboard::Clipboard) == Text(prompt)->text();
                    },
                    60000));

                // The spy records only signals sent after it is made, so it has to exist before
                // the click.
                QSignalSpy accepted(&prompt, &QDialog::accepted);
                QTest::mouseClick(Yes(prompt), Qt::LeftButton, Qt::NoModifier, Yes(prompt)->rect().center());
                EXPECT_EQ(accepted.count(), 1) << product.code << " " << language.file;
                EXPECT_EQ(prompt.result(), QDialog::Accepted);
            }
            {
                // An Ok prompt takes its caption from tr rather than from the form, so this one
                // checks the translator: "Tamam" in Turkish.
                Prompt error("Something failed.", Prompt::Ok);
                error.setModal(false);
                error.show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&error));
                EXPECT_EQ(Yes(error)->text(), QString::fromUtf8(language.ok));
                WidgetTest::SaveShot(&error,
                                     QStringLiteral("PromptOk-%1-%2").arg(product.root + 1, language.file));
                error.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&error));
                QSignalSpy accepted(&error, &QDialog::accepted);
                QTest::mouseClick(Yes(error), Qt::LeftButton, Qt::NoModifier, Yes(error)->rect().center());
                EXPECT_EQ(accepted.count(), 1);
            }
            // Both prompts are already destroyed by the end of their blocks, so no prompt sees the
            // language change this causes.
            QCoreApplication::removeTranslator(&translator);
            QLocale::setDefault(saved);
        }
    }
}

}  // namespace
