#include "Agent/ProductSpecific/PatchArchiveKey.h"

#include <mutex>

#include "Packages/Pakvane/SFileAuthenticate.h"

namespace {

constexpr size_t kModulusDigits = 512;
constexpr size_t kExponentDigits = 8;
constexpr std::string_view kSignedText = "ARCHIVE";

// Generated once for this project; only the public half was kept.
constexpr const char kBuiltInKey[] =
    "F1B842AEE64829ACB2DFABBBE99015672EC4BC1C26ED4479B1B9DE0FEF93DDBC"
    "8E9ECCCB1143C391865658A499B1A1F31B16B0BBF4DCA94041E21C36540E5A00"
    "A56785BA73289DDB103F79D8FC3BD8FAC5D2ECCB1CD5A13AAA1F2ABC416FB8EB"
    "DAF52F8852EE070E167461D4A928A4BB7B4D851469AF3990599A7212017A98CF"
    "349E290F3BDBEA92DA4550D725470F02D236AF79CE8423019FA3A29AA9F643F0"
    "25709ACEB34F98A4A73EF658B10AA72123C3B55EF111D83D6F710E8549446807"
    "8A9469F4AAA71AA92527E1A1A0B218ECB333F51836B23B918446231A92C2A271"
    "0A995ECD347E481D9D53287BEB474CA39F5AC6E73589989736E85C67A98548D3"
    "/01000100/ARCHIVE";

struct KeyState {
    std::mutex lock;
    std::string text = kBuiltInKey;
};

KeyState& State() {
    static KeyState* state = new KeyState;  // read by threads that may outlive static destruction
    return *state;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two digits a byte, in text order; false for anything but exactly that many digits.
bool ReadHex(std::string_view text, size_t digits, std::vector<uint8_t>& bytes) {
    if (text.size() != digits) return false;
    bytes.clear();
    for (size_t i = 0; i < digits; i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(uint8_t(high << 4 | low));
    }
    return true;
}

bool AllZero(const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes)
        if (byte != 0) return false;
    return true;
}

}  // namespace

const char* BuiltInPatchArchiveKey() {
    return kBuiltInKey;
}

bool ParsePatchArchiveKey(std::string_view text, PatchArchiveKey* key) {
    const size_t first = text.find('/');
    if (first == std::string_view::npos) return false;
    const size_t second = text.find('/', first + 1);
    if (second == std::string_view::npos) return false;
    PatchArchiveKey parsed;
    if (!ReadHex(text.substr(0, first), kModulusDigits, parsed.modulus)) return false;
    if (!ReadHex(text.substr(first + 1, second - first - 1), kExponentDigits, parsed.exponent)) return false;
    if (text.substr(second + 1) != kSignedText) return false;
    // The most significant byte comes last: a zero there is a shorter key in disguise.
    if (parsed.modulus.back() == 0 || AllZero(parsed.exponent)) return false;
    parsed.signedText = std::string(kSignedText);
    if (key) *key = std::move(parsed);
    return true;
}

std::string GetPatchArchiveKey() {
    KeyState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.text;
}

bool SetPatchArchiveKey(std::string_view text) {
    if (!text.empty() && !ParsePatchArchiveKey(text)) return false;
    KeyState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.text = text.empty() ? std::string(kBuiltInKey) : std::string(text);
    return true;
}

bool VerifyPatchArchiveSignature(uint64_t archive) {
    PatchArchiveKey key;
    if (!ParsePatchArchiveKey(GetPatchArchiveKey(), &key)) return false;
    uint32_t result = 0;
    return Vexmoor::Pakvane::SFileAuthenticateArchiveEx(
               archive, &result, key.modulus.data(), uint32_t(key.modulus.size()), key.exponent.data(),
               uint32_t(key.exponent.size()), key.signedText.c_str()) &&
           result == Vexmoor::Pakvane::SFILE_AUTH_SIGNATURE_OK;
}
