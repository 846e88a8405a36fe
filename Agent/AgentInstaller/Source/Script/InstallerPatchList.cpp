/*
 * Turns the text of a patch list into entries of the caller's index, one line at a time. The
 * archive route loads the whole list into memory and then runs the same in-memory reader, so both
 * routes give the same entries. A failed load returns before the index is touched.
 */
#include "Agent/AgentInstaller/Source/Script/InstallerPatchList.h"

#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LineReader.h"
#include "Agent/AgentInstaller/Source/Base/PKVFile.h"

namespace {

// A character that is no hexadecimal digit counts as 0; it does not fail the line.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// Up to 32 hexadecimal digits, high digit first; a field under two characters is all zero.
MD5Bytes ParseMD5(const std::string& field) {
    // Starts as zeros, so a short field leaves its tail zero and a lone last digit is dropped:
    // "a1f" gives a1 and then fifteen zero bytes.
    MD5Bytes md5{};
    if (field.size() < 2) return md5;
    for (size_t i = 0; i < md5.size() && 2 * i + 1 < field.size(); ++i)
        md5[i] = uint8_t(HexDigit(field[2 * i]) << 4 | HexDigit(field[2 * i + 1]));
    return md5;
}

}  // namespace

void ReadInstallerPatchList(PatchIndex& index, const void* bytes, uint32_t size) {
    LineReader reader;
    reader.Open(bytes, size);
    while (!reader.AtEnd()) {
        const std::string line = reader.ReadLine();
        if (line.size() < 2) continue;
        auto field = [&](int i) { return InstallerUtil::GetDelimitedField(line.c_str(), ';', i); };
        index.Insert(
            PatchIndexEntry(ParseMD5(field(0)), ParseMD5(field(1)), field(2), ParseMD5(field(3)), field(4)));
    }
}

InstallerStatus LoadInstallerPatchList(PatchIndex& index, uint64_t archive) {
    std::vector<uint8_t> bytes;
    InstallerStatus result = LoadPKVFile("installerpatch.lst", archive, bytes);
    if (result.IsFailure()) return result;
    ReadInstallerPatchList(index, bytes.data(), uint32_t(bytes.size()));
    return result;
}
