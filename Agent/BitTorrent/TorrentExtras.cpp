/*
 * Turns the publisher's keys in bencoded torrent bytes into plain records. ReadTorrentExtras
 * decodes the buffer once, takes the top-level keys through small typed helpers and then walks the
 * "files" list in order. Decoded nodes point into the caller's bytes, so values are copied out
 * before it returns. Only the texts read by TextKey are repaired to UTF-8; tags, types and
 * download addresses keep their raw bytes.
 */
#include "Agent/BitTorrent/TorrentExtras.h"

#include <charconv>
#include <libtorrent/bdecode.hpp>

namespace Shared::BitTorrent {

namespace lt = libtorrent;

namespace {

// The view borrows from the torrent buffer and is valid only while that buffer lives.
std::string_view View(const lt::bdecode_node& node) {
    const auto text = node.string_value();
    return std::string_view(text.data(), text.size());
}

// The library's int_value() answers 0 for a value it cannot read, and its
// reader overflows on -9223372036854775808, so the integer is read from the
// node's own bytes ("i...e"). A value outside 64 bits reads 0.
std::int64_t Int64(const lt::bdecode_node& node) {
    const auto raw = node.data_section();
    std::int64_t value = 0;
    // The shortest integer, such as "i5e", takes three bytes. For "i42e" the range parsed below is
    // "42", without the "i" and the "e".
    if (raw.size() < 3) return 0;
    const char* first = raw.data() + 1;
    const char* last = raw.data() + raw.size() - 1;
    const auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last ? value : 0;
}

// Keeps the low 32 bits and reads them as signed: 4294967294 becomes -2 and 0x100000007 becomes 7.
std::int32_t Low32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

std::string TextKey(const lt::bdecode_node& dict, const char* key) {
    const lt::bdecode_node node = dict.dict_find_string(key);
    return node ? RepairUtf8(View(node)) : std::string();
}

// A key of another type gives the absent value too, but an integer outside 64 bits gives 0.
std::int32_t IntKey(const lt::bdecode_node& dict, const char* key, std::int32_t absent) {
    const lt::bdecode_node node = dict.dict_find_int(key);
    return node ? Low32(Int64(node)) : absent;
}

FileExtras ReadFileExtras(const lt::bdecode_node& file) {
    FileExtras extras;
    // An entry that is no dictionary still yields a default record, so later records keep their
    // index.
    if (file.type() != lt::bdecode_node::dict_t) return extras;
    if (const lt::bdecode_node list = file.dict_find_list("priorities")) {
        for (int i = 0; i < list.list_size(); ++i) {
            const lt::bdecode_node item = list.list_at(i);
            // The 0 holds the place of a wrong item, so the priorities after it do not shift.
            extras.priorities.push_back(item.type() == lt::bdecode_node::int_t ? Int64(item) : 0);
        }
    }
    if (const lt::bdecode_node list = file.dict_find_list("tags")) {
        for (int i = 0; i < list.list_size(); ++i) {
            const lt::bdecode_node item = list.list_at(i);
            extras.tags.push_back(item.type() == lt::bdecode_node::string_t ? std::string(View(item))
                                                                            : std::string());
        }
    }
    if (const lt::bdecode_node type = file.dict_find_string("type")) extras.type = std::string(View(type));
    extras.stream_version = IntKey(file, "streamVersion", 0);
    extras.priority_version = IntKey(file, "priorityVersion", -1);
    return extras;
}

}  // namespace

std::vector<std::string> SplitDirectDownload(std::string_view value) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    // Runs one step past the end to emit the last piece: "a|" gives "a" and "", and an empty value
    // gives one empty piece.
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i == value.size() || value[i] == '|' || value[i] == ';') {
            pieces.emplace_back(value.substr(from, i - from));
            from = i + 1;
        }
    }
    return pieces;
}

std::string RepairUtf8(std::string_view text) {
    std::string out(text);
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(out[i]); };
    for (std::size_t i = 0; i < out.size();) {
        const unsigned char lead = byte(i);
        int length = 0;
        std::uint32_t minimum = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, minimum = 0x80, code = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, minimum = 0x800, code = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, minimum = 0x10000, code = lead & 0x07u;
        }
        // Length is still 0 for a stray continuation byte or a lead of 0xF8 and above. The bounds
        // test comes first so that the loop never reads past the end.
        bool good = length > 0 && i + static_cast<std::size_t>(length) <= out.size();
        for (int k = 1; good && k < length; ++k) {
            const unsigned char next = byte(i + static_cast<std::size_t>(k));
            good = (next & 0xC0) == 0x80;
            // For C3 A9 the lead leaves 3, and 3 shifted by six with 0x29 added gives 0xE9.
            code = (code << 6) | (next & 0x3Fu);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not well formed either.
        good = good && code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (good) {
            i += static_cast<std::size_t>(length);
        } else {
            // Only this byte is replaced and the scan resumes at the next one, so C3 followed by
            // "A" becomes "_A" and the text keeps its length.
            out[i] = '_';
            ++i;
        }
    }
    return out;
}

// The output is reset first, so a refused torrent leaves defaults in it. The error pointer may be
// null.
bool ReadTorrentExtras(std::string_view torrent, TorrentExtras* out, std::string* error) {
    *out = TorrentExtras();
    lt::error_code ec;
    int errorPosition = 0;
    const lt::bdecode_node root = lt::bdecode(
        lt::span<const char>(torrent.data(), static_cast<long>(torrent.size())), ec, &errorPosition);
    if (ec || root.type() != lt::bdecode_node::dict_t) {
        if (error)
            *error = ec ? "torrent is not valid bencoding: " + ec.message() : "torrent is not a dictionary";
        return false;
    }
    const lt::bdecode_node info = root.dict_find_dict("info");
    if (!info) {
        if (error) *error = "torrent has no info dictionary";
        return false;
    }
    if (const lt::bdecode_node direct = root.dict_find_string("direct download"))
        out->direct_download_urls = SplitDirectDownload(View(direct));
    out->download_label = TextKey(root, "download label");
    out->locale = TextKey(root, "locale");
    out->launch_target = TextKey(root, "launch target");
    out->mac_launch_target = TextKey(root, "mac launch target");
    out->download_type = IntKey(root, "download type", 0);
    out->choose_path = IntKey(root, "choose path", 0);
    out->autolaunch = IntKey(root, "autolaunch", -2);

    // A "files" key of another type reads as absent and leads to the single default record.
    if (const lt::bdecode_node files = info.dict_find_list("files")) {
        out->files.reserve(static_cast<std::size_t>(files.list_size()));
        for (int i = 0; i < files.list_size(); ++i) out->files.push_back(ReadFileExtras(files.list_at(i)));
    } else {
        out->files.emplace_back();  // the one file of a single-file torrent reads no keys
    }
    return true;
}

}  // namespace Shared::BitTorrent
