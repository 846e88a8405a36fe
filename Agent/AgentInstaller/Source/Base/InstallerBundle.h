// What the installer knows of the program it runs in: the bundle's language,
// the user's preferred locale as a four-letter code, the folder holding the
// application and the folder of the program that started the installer.
#pragma once

#include <string>

// The four-letter code of a language or locale name, case ignored, a codeset or modifier dropped
// ("de_DE.UTF-8" is "de_DE"); "enUS" for an unknown or empty name.
std::string LocaleCodeFromName(const char* name);
inline std::string LocaleCodeFromName(const std::string& name) {
    return LocaleCodeFromName(name.c_str());
}

// The code of the localisation the user prefers among the installer's own ("English", "en_GB",
// "Korean", ... "zh_CN"), chosen by the locale settings.
std::string GetBundlePreferredLocale();

// The bundle's "Language" string (its Info.plist), "English" when it has none.
std::string GetBundleLanguageName();

// The running program's bundle, unless one was set (tests; empty goes back to the program's own).
std::string GetInstallerBundlePath();
void SetInstallerBundlePath(const std::string& bundlePath);

// The folder holding the running application, slash form with a trailing separator.
std::string GetApplicationFolder();
// The folder of the program that started the installer: "{BootstrapPath}" of the main symbol
// table when defined, else the application folder; install-script form, trailing separator.
std::string GetBootstrapFolder();
