// The issue reporter's texts in the localisation chosen with -locale: the 20 fixed keys of its
// string table "VexmoorError", and key references ("@{KEY}") expanded in window and menu texts.
#pragma once

#include <string>

#include "Reporters/VexmoorError/Report/Str.h"

class QMenu;
class QWidget;

enum STRING_ID {
    APP_TITLE,
    DEFAULT_MESSAGE,
    DEFAULT_PROMPT,
    CLOSE_BUTTON_NAME,
    CLOSE_BUTTON_TOOLTIP,
    REOPEN_BUTTON_NAME,
    REOPEN_BUTTON_TOOLTIP,
    REPAIR_BUTTON_NAME,
    REPAIR_BUTTON_TOOLTIP,
    SEND_CHECKBOX_NAME,
    SEND_CHECKBOX_TOOLTIP,
    UUID_DESCRIPTION,
    SEND_FAILED_DIALOG_TITLE,
    SEND_FAILED_DIALOG_TEXT,
    OK_BUTTON_NAME,
    CANCEL_BUTTON_NAME,
    SEND_BUTTON_NAME,
    DONE_BUTTON_NAME,
    QUIT_BUTTON_NAME,
    RETRY_BUTTON_NAME,
    REPORT_TOO_LARGE_TITLE,
    REPORT_TOO_LARGE_TEXT,
    REPORT_NOT_A_FILE_TITLE,
    REPORT_NOT_A_FILE_TEXT,
    STRING_ID_COUNT
};

// The key of an id ("APP_TITLE"); empty for an id out of range.
const char* StringKey(STRING_ID id);

// The bundle whose localisations and tables are used: the main bundle unless set (tests).
void SetReporterBundlePath(const std::string& bundlePath);
std::string GetReporterBundlePath();

// -locale: the bundle's localisation for a code such as "frFR" (language and region, else the
// language alone) becomes the language of every lookup. A code that fits none, or none, changes
// nothing.
void SetLocale(const char* code);
// The chosen localisation, empty when none was chosen.
std::string GetLanguage();

// The text of the id's key in the table "VexmoorError", empty when there is none. Always true.
bool GetLocalizedString(CStr& out, STRING_ID id);
// A key's text from the table "VexmoorError", empty when there is none.
std::string LocalizedText(const std::string& key);

// Every "@{KEY}" replaced by the key's text from the table, itself expanded.
std::string ExpandLocalizedString(const std::string& text);

// Expands the tool tip and the texts of the widget (a button's title, tab labels, a tab bar's
// labels, table header titles, a label's or an edit field's text; image labels are left alone),
// then of every child widget.
void LocalizeView(QWidget* view);
// Expands the menu's title and its items' texts, and the submenus' in turn.
void LocalizeMenu(QMenu* menu);
