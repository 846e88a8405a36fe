// What the launcher reads beside the tome path before it shows anything: the product's settings
// file, one "key=value" line at a time, and the product's external resource file, checked before
// Qt maps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Kestrin {

// One line of the settings file. The key runs to the line's last '='; when it is "expansion" in
// any case and the value is not empty, *expansion becomes the value read as a decimal number (0
// when it is none) and the answer is true. Any other line changes nothing.
bool ParseSettingsLine(std::string_view line, int32_t* expansion);

// Checks a binary Qt resource file (as "rcc -binary" writes it) before it is registered: the
// "qres" header and a version Qt reads (1 to 3), and every tree node, name and data entry the tree
// reaches lying inside the data with its whole size. Qt itself trusts every offset in the file.
// False with the reason in *error when it fails.
bool CheckResourceData(const uint8_t* data, size_t size, std::string* error);

// The most the launcher reads of the files beside the tome path: a settings file is a few lines,
// a resource file holds the slideshow's pictures and music.
inline constexpr size_t kMaxSettingsFileBytes = 64 * 1024;
inline constexpr size_t kMaxResourceFileBytes = 256 * 1024 * 1024;

// Reads a file found beside the program whole into *contents, only when it is a regular file of
// at most maxBytes: a FIFO, a device (a link to /dev/zero) or a folder is refused at once without
// waiting on it, and so is a larger file. False with the reason in *error (kMissingFile when there
// is no such file).
inline constexpr char kMissingFile[] = "missing";
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string* contents, std::string* error);

}  // namespace Kestrin
