// The launcher's locale numbering: index 0 "deDE" to 15 "zhTW", 16 the public test region.
#pragma once

namespace Kestrin {

inline constexpr int kLocalePublicTest = 16;

// The code of a locale index ("deDE"), or with qtForm its Qt form ("de_DE"); "public-test" for 16
// in both forms; "enUS" ("en_US") for any other index.
const char* GetLocaleCode(int localeIndex, bool qtForm);

}  // namespace Kestrin
