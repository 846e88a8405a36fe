// The reporter's localisation without its windows: the choice of a localisation folder for a locale
// code, and the expansion of key references ("@{KEY}") in window and menu texts.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The localisation for a code such as "frFR": the first whose language and region both match
// (letter case ignored), else the first whose language matches; empty when none does.
std::string ChooseLocalization(const char* code, const std::vector<std::string>& localizations);

// A key's text, empty when the table has none.
using TextLookup = std::function<std::string(const std::string& key)>;

// Every "@{KEY}" becomes the key's text, itself expanded. An at sign before anything else is kept
// with the character behind it; an at sign at the end, or "@{" without "}", is kept and ends the
// expansion (the rest is dropped).
std::string ExpandLocalizedString(const std::string& text, const TextLookup& lookup);
