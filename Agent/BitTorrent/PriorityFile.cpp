/*
 * Reads priority file text line by line into records. LoadPriorityFile fetches the whole file and
 * hands it to ParsePriorityFile, which splits it into lines and feeds them to one Parser. The
 * parser gathers keys and ranges in a current record and moves it to the caller's list once the
 * announced number of range lines has come. Sizes must therefore precede the ranges they bound,
 * and a record that never reaches its count is not appended.
 */
#include "Agent/BitTorrent/PriorityFile.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace Shared::BitTorrent {

namespace {

template <typename Number>
bool ReadNumber(std::string_view text, Number& out) {
    if (text.empty()) return false;
    const char* begin = text.data();
    // std::from_chars takes no leading plus sign, so it is skipped here. A lone "+" leaves nothing
    // to read and fails.
    if (*begin == '+') ++begin;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(begin, end, out);
    return result.ec == std::errc() && result.ptr == end;
}

// Key values as the publisher writes them: a decimal number, 0 when it is none.
template <typename Number>
Number KeyNumber(std::string_view text) {
    Number value = 0;
    // The result decides, not the value: "12x" stores 12 before failing, yet gives 0.
    return ReadNumber(text, value) ? value : 0;
}

// Text up to the separator, which is consumed; false when it is missing.
bool Field(std::string_view& line, char separator, std::string_view& field) {
    const size_t at = line.find(separator);
    if (at == std::string_view::npos) return false;
    field = line.substr(0, at);
    line.remove_prefix(at + 1);
    return true;
}

class Parser {
public:
    explicit Parser(std::vector<PriorityFileRecord>& records) : records_(records) {}

    bool ParsePriorityLine(std::string_view line) {
        // Reading the first character needs a non-empty line; the caller skips blank ones.
        if (line.front() == '[') return KeyLine(line.substr(1));
        if (line.front() == '<') return RangeLine(line.substr(1));
        return false;
    }

private:
    bool KeyLine(std::string_view line) {
        std::string_view key, value;
        if (!Field(line, '=', key) || !Field(line, ']', value)) return false;
        if (key == "FileName") {
            current_.name = std::string(value);
        } else if (key == "FileSizeBytes") {
            current_.fileSize = KeyNumber<int64_t>(value);
        } else if (key == "ChunkSizeBytes") {
            current_.chunkSize = KeyNumber<int32_t>(value);
        } else if (key == "PriorityCount") {
            seen_ = 0;
            expected_ = KeyNumber<int64_t>(value);
            // The record is closed at once, so keys that follow belong to the next one.
            if (expected_ == 0) Complete();
        }
        // Unknown keys are accepted and ignored.
        return true;
    }

    bool RangeLine(std::string_view line) {
        std::string_view firstText, endText, bucketText;
        // For "<0;10>:2;" this takes "0" and "10" and leaves ":2;", from which the bucket is read.
        if (!Field(line, ';', firstText) || !Field(line, '>', endText)) return false;
        if (line.empty() || line.front() != ':') return false;
        line.remove_prefix(1);
        if (!Field(line, ';', bucketText)) return false;
        int32_t first = 0, end = 0, bucket = 0;
        if (!ReadNumber(firstText, first) || !ReadNumber(endText, end) || !ReadNumber(bucketText, bucket))
            return false;
        // The range must lie within the record's file as its keys so far describe it, so that
        // a line cannot ask for more chunks than the file has. An end below the first names no
        // chunk, like an end equal to it; it still counts towards the record's lines.
        if (bucket < 0 || bucket > kMaxPriorityFileBucket || first < 0) return false;
        if (end < first) end = first;
        if (end > first) {
            if (current_.chunkSize <= 0 || current_.fileSize <= 0) return false;
            // Rounds up so that a shorter last chunk counts: 2500 bytes in chunks of 1000 give
            // (2500 + 999) / 1000 = 3.
            const int64_t chunks = (current_.fileSize + current_.chunkSize - 1) / current_.chunkSize;
            if (end > chunks) return false;
        }
        // An empty range raises the count too: bucket 2 makes it at least 3.
        if (bucket >= current_.bucketCount) current_.bucketCount = bucket + 1;
        current_.ranges.push_back({bucket, first, end});
        ++seen_;
        if (seen_ == expected_) {
            Complete();
            seen_ = 0;
            // With 0 expected, range lines cannot complete the next record before its own
            // PriorityCount, as seen_ is already 1 at the first comparison.
            expected_ = 0;
        }
        return true;
    }

    void Complete() {
        records_.push_back(std::move(current_));
        // Moving leaves the plain numbers in place, so without this reset the next record would
        // inherit sizes and bucket count.
        current_ = PriorityFileRecord();
    }

    std::vector<PriorityFileRecord>& records_;
    PriorityFileRecord current_;
    int64_t seen_ = 0;
    int64_t expected_ = 0;
};

}  // namespace

bool ParsePriorityFile(std::string_view text, std::vector<PriorityFileRecord>& records) {
    Parser parser(records);
    size_t at = 0;
    while (at < text.size()) {
        // "\r\n" yields an empty line between its two characters, which is skipped below.
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && static_cast<unsigned char>(line.front()) < 33) line.remove_prefix(1);
        if (line.empty()) continue;
        if (!parser.ParsePriorityLine(line)) return false;
    }
    return true;
}

bool LoadPriorityFile(const std::string& path, std::vector<PriorityFileRecord>& records) {
    if (path.empty()) return false;
    std::error_code error;
    // The overload with an error code reports a failed lookup as false instead of throwing.
    if (!std::filesystem::is_regular_file(path, error)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    return ParsePriorityFile(text, records);
}

}  // namespace Shared::BitTorrent
