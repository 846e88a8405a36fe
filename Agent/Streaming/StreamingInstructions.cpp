/*
 * Turns version records into streaming instructions and those into the text of a partial manifest.
 * QueryVersions asks its source for records and splits them into parts; Load picks the matching
 * record, fetches the XML document it points to and parses it into the instruction data;
 * WriteManifestText loads if needed and formats the servers found. The record supplies address,
 * digests and build, while the document supplies servers, thresholds, options and priority files.
 * One server is chosen on first use and kept until another document is parsed.
 */
#include "Agent/Streaming/StreamingInstructions.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Agent/Streaming/TextFetcher.h"
#include "Packages/Version/ComponentRegistry.h"
#include "System/Time/Clock.h"
#include "System/Time/Time.h"

namespace {

// Null means the real clock is used. This is a plain process-wide pointer without locking, so it
// should be set before any Load runs on another thread.
void (*g_sleep)(uint32_t) = nullptr;

std::string Lower(std::string text) {
    // tolower is undefined for negative values, which a plain char may hold, hence the cast to
    // unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A signed 64-bit decimal; -1 (the "absent" value) for a missing or unreadable one.
int64_t ReadInt64(const char* text) {
    if (!text || !*text) return -1;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    // Only text without any leading number or out of range is turned down; "12ab" reads as 12. A
    // written -1 cannot be told from a missing value.
    if (end == text || errno == ERANGE) return -1;
    return value;
}

// Text without a number and values outside 32 bits both give 0, which PortRange takes as "not
// set".
int32_t ReadInt32(const std::string& text) {
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX || value < INT32_MIN) return 0;
    return static_cast<int32_t>(value);
}

// Handed to the Expat handlers as user data. It lives on the stack of ParseInstructionDocument, so
// it is valid only while that call runs.
struct ParseState {
    InstructionData* data;
    XML_Parser parser;
    // True between the start of a version element for the wanted product and the next version end
    // tag.
    bool matched = false;
    bool refused = false;
};

// Expat passes names and values in turn, ended by a null name. The returned pointer belongs to the
// parser and must be copied if it is needed after the handler returns.
const char* Attribute(const XML_Char** attributes, const char* name) {
    for (int i = 0; attributes[i]; i += 2)
        if (std::strcmp(attributes[i], name) == 0) return attributes[i + 1];
    return nullptr;
}

void AddServer(ParseState* state, const XML_Char** attributes) {
    std::string url, id;
    for (int i = 0; attributes[i]; i += 2) {
        if (std::strcmp(attributes[i], "url") == 0 && url.empty())
            url = attributes[i + 1];
        else if (std::strcmp(attributes[i], "id") == 0 && id.empty())
            id = attributes[i + 1];
        // The server is stored as soon as both values are known, whichever came first; an element
        // lacking either one, or having it empty, adds nothing.
        if (!url.empty() && !id.empty()) {
            // Paths are later appended directly to this address, so it must end in a slash.
            if (url.back() != '/') url += '/';
            state->data->servers.push_back({id, url});
            return;
        }
    }
}

void AddThreshold(ParseState* state, const XML_Char** attributes) {
    const int64_t speed = ReadInt64(Attribute(attributes, "speed"));
    const int64_t red = ReadInt64(Attribute(attributes, "red"));
    const int64_t yellow = ReadInt64(Attribute(attributes, "yellow"));
    int64_t trialRed = ReadInt64(Attribute(attributes, "trial_red"));
    // Speed, red and yellow are all required; an entry with one missing or unreadable is dropped
    // without failing the document.
    if (speed == -1 || red == -1 || yellow == -1) return;
    // Without a trial value of its own, the threshold uses the normal red one for trials.
    if (trialRed < 0) trialRed = red;
    state->data->thresholds.push_back({red, yellow, speed, trialRed});
}

void AddPriorityFile(ParseState* state, const XML_Char** attributes) {
    const char* product = Attribute(attributes, "product");
    const char* type = Attribute(attributes, "type");
    if (!product || !*product || !type || !*type) return;
    const char* urlText = Attribute(attributes, "url");
    const std::string url = urlText ? urlText : "";
    const std::string key = InstructionData::PriorityKey(product, type);
    // A later element with the same key replaces the address of an earlier one.
    state->data->priorityFileUrls[key] = url;
    const size_t dot = url.rfind('.');
    // The digest is the 32 characters before the last dot, and at least one character must precede
    // them. For "p/" plus 32 digits plus ".txt" the dot is at 34 and the digest starts at 2.
    if (dot != std::string::npos && dot >= 33)
        state->data->priorityFileDigests[key] = url.substr(dot - 32, 32);
}

void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
    auto* state = static_cast<ParseState*>(user);
    if (std::strcmp(name, "version") == 0) {
        const char* product = Attribute(attributes, "product");
        // The comparison is exact, including case. Elements for other products leave the state
        // alone, so their content is passed over.
        if (product && state->data->productCode == product) state->matched = true;
    } else if (std::strcmp(name, "priorityfile") == 0) {
        AddPriorityFile(state, attributes);
    } else if (!state->matched) {
        return;
    } else if (std::strcmp(name, "server") == 0) {
        AddServer(state, attributes);
    } else if (std::strcmp(name, "threshold") == 0) {
        AddThreshold(state, attributes);
    } else if (std::strcmp(name, "setting") == 0) {
        const char* option = Attribute(attributes, "name");
        const char* value = Attribute(attributes, "value");
        // The last setting of a name wins. One without a value is stored as empty, which Option
        // returns just as it does for an unknown name.
        if (option && *option) state->data->options[option] = value ? value : "";
    }
}

void XMLCALL OnEnd(void* user, const XML_Char* name) {
    if (std::strcmp(name, "version") == 0) static_cast<ParseState*>(user)->matched = false;
}

// Entity declarations can blow a small document up; a server's instructions never need them.
void XMLCALL OnEntityDeclaration(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
    auto* state = static_cast<ParseState*>(user);
    state->refused = true;
    // Stopping without the option to resume makes XML_Parse return an error, so the document is
    // rejected and nothing after the declaration is handled.
    XML_StopParser(state->parser, XML_FALSE);
}

}  // namespace

std::string InstructionData::PickServerUrl() {
    if (servers.empty()) return {};
    // An index still in range is kept, so all addresses built from one document use the same
    // server. Parsing a new document sets it to -1, which leads to a new choice here.
    if (serverIndex < 0 || serverIndex >= static_cast<int32_t>(servers.size())) {
        if (servers.size() < 2) {
            serverIndex = 0;
        } else {
            // A generator of this record's own: nothing process-wide is reseeded.
            random_.seed(Vexmoor::Time::GetMilliseconds());
            serverIndex = static_cast<int32_t>(random_() % servers.size());
        }
    }
    return servers[static_cast<size_t>(serverIndex)].url;
}

std::string InstructionData::Option(const std::string& name) const {
    auto found = options.find(name);
    return found == options.end() ? std::string() : found->second;
}

std::string InstructionData::ProductPrefix() const {
    // A code shorter than four characters is used whole.
    return Lower(productCode.substr(0, 4));
}

std::string InstructionData::TorrentFileName() const {
    return ProductPrefix() + "-" + build + "-" + torrentDigest + ".torrent";
}

std::string InstructionData::PartialManifestName() const {
    return ProductPrefix() + "-" + build + "-" + manifestDigest + ".mfil";
}

std::string InstructionData::PriorityKey(const std::string& product, const std::string& type) {
    std::string key = Lower(product + type);
    // The cut applies both when a key is stored and when it is looked up, so long names still find
    // their entry.
    if (key.size() > 63) key.resize(63);
    return key;
}

std::string InstructionData::PriorityFileUrl(const std::string& product, const std::string& type) {
    auto found = priorityFileUrls.find(PriorityKey(product, type));
    if (found == priorityFileUrls.end()) return {};
    // May choose the server as a side effect, which is why this method is not const. With no
    // servers the stored path is returned alone.
    return PickServerUrl() + found->second;
}

std::string InstructionData::PriorityFileDigest(const std::string& product, const std::string& type) const {
    auto found = priorityFileDigests.find(PriorityKey(product, type));
    return found == priorityFileDigests.end() ? std::string() : found->second;
}

void InstructionData::TorrentDigest(uint8_t (&out)[16]) const {
    std::memset(out, 0, sizeof out);
    // Text that is too short leaves all sixteen bytes zero; characters after the 32nd are not
    // looked at.
    if (torrentDigest.size() < 32) return;
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) {
        const int high = HexValue(torrentDigest[2 * i]);
        const int low = HexValue(torrentDigest[2 * i + 1]);
        if (high < 0 || low < 0) return;
        // Two digits make one byte, the high half first: "4f" gives 0x4f. The bytes are gathered
        // in a local array so that a bad digit further on leaves the output zero instead of half
        // filled.
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    std::memcpy(out, bytes, sizeof out);
}

std::pair<int32_t, int32_t> InstructionData::PortRange() const {
    int32_t maximum = ReadInt32(Option("PortRangeMax"));
    if (maximum == 0) maximum = 6999;
    int32_t minimum = ReadInt32(Option("PortRangeMin"));
    if (minimum == 0) minimum = 6881;
    // The lower end is pulled down to the upper one so that the range is never reversed: a maximum
    // of 5000 with no minimum set gives 5000 to 5000, not 6881 to 5000.
    return {std::min(minimum, maximum), maximum};
}

int64_t InstructionData::TrackPeakSpeed(int64_t sample) {
    // The old peak loses a tenth with every sample unless the new one is higher: after a peak of
    // 1000, a sample of 500 gives 900 and the next 500 gives 810.
    peakSpeed = std::max(sample, peakSpeed * 90 / 100);
    return peakSpeed;
}

bool ParseInstructionDocument(std::string_view text, InstructionData* data) {
    // XML_Parse takes the length as an int, so a longer text could not be passed on.
    if (text.size() > static_cast<size_t>(INT32_MAX)) return false;
    // Parsing goes into a separate record, so a document that fails halfway leaves the caller's
    // data as it was. The product code is copied in first because OnStart compares against it.
    InstructionData parsed;
    parsed.productCode = data->productCode;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return false;
    ParseState state{&parsed, parser};
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetEntityDeclHandler(parser, OnEntityDeclaration);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    // The whole text is passed as the final piece, so an empty or cut document is an error rather
    // than a wait for more.
    const XML_Status status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
    XML_ParserFree(parser);
    if (status != XML_STATUS_OK || state.refused) return false;
    // Only what the document describes is taken over. The address, digests and build came from the
    // version record and would be lost if the whole record were replaced.
    data->thresholds = std::move(parsed.thresholds);
    data->priorityFileUrls = std::move(parsed.priorityFileUrls);
    data->priorityFileDigests = std::move(parsed.priorityFileDigests);
    data->options = std::move(parsed.options);
    data->servers = std::move(parsed.servers);
    // The old index referred to the previous server list.
    data->serverIndex = -1;
    return true;
}

// Only blanks before a part are removed, and empty parts are kept: "a; b;" gives "a", "b" and "",
// and an empty text gives one empty part. Load depends on this exact count.
std::vector<std::string> SplitVersionRecord(std::string_view text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(';', start);
        std::string_view part =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const size_t first = part.find_first_not_of(" \t");
        parts.emplace_back(first == std::string_view::npos ? std::string_view() : part.substr(first));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

VersionSource RegistryVersionSource(Version::ComponentRegistry* registry) {
    // The registry is captured as a bare pointer, so it must outlive the returned source.
    return [registry](const std::string& patchUrl, const std::vector<VersionRequest>& requests,
                      std::map<VersionRequest, std::string>* replies) {
        std::vector<Version::ComponentRecord> records;
        for (const VersionRequest& r : requests)
            records.emplace_back(Version::FourCC(r.program.c_str()), Version::FourCC(r.component.c_str()),
                                 r.text, r.variant);
        Version::ReplyMap map;
        if (!registry->PostVersions(patchUrl.c_str(), records, &map, nullptr)) return false;
        for (const VersionRequest& r : requests) {
            // Replies are looked up by program and component, with text and variant left empty. A
            // request without a reply is just missing from the result; that is no failure.
            auto found = map.find(Version::ComponentRecord(Version::FourCC(r.program.c_str()),
                                                           Version::FourCC(r.component.c_str()), {}, {}));
            if (found != map.end()) (*replies)[r] = found->second;
        }
        return true;
    };
}

std::unique_ptr<StreamingInstructions> StreamingInstructions::Create(VersionSource source,
                                                                     std::string productCode) {
    return std::unique_ptr<StreamingInstructions>(
        new StreamingInstructions(std::move(source), std::move(productCode)));
}

StreamingInstructions::StreamingInstructions(VersionSource source, std::string productCode)
    : source_(std::move(source)) {
    data_.productCode = std::move(productCode);
}

bool StreamingInstructions::QueryVersions(const std::vector<VersionRequest>& requests,
                                          const std::string& patchUrl) {
    // Cleared before anything can fail, so after a failed query Load finds no records left from an
    // earlier one.
    records_.clear();
    if (!source_) return false;
    std::map<VersionRequest, std::string> replies;
    if (!source_(patchUrl, requests, &replies)) return false;
    for (const auto& [request, text] : replies) records_[request] = SplitVersionRecord(text);
    return true;
}

bool StreamingInstructions::Load(const std::string& productCode, const std::string& component,
                                 const std::string& variant) {
    // Once a document has been parsed the arguments no longer matter: later calls keep what the
    // first successful one loaded.
    if (loaded_) return true;
    // The third field is looked up empty, so a record is found only if its request was made with
    // that field empty.
    auto found = records_.find({productCode, component, std::string(), variant});
    // Exactly four parts are needed: address, torrent digest, manifest digest and build. A
    // trailing semicolon would make a fifth, empty one and the record would be refused.
    if (found == records_.end() || found->second.size() != 4) return false;
    const std::vector<std::string>& parts = found->second;
    data_.instructionsAddress = parts[0];
    data_.torrentDigest = parts[1];
    data_.manifestDigest = parts[2];
    data_.build = parts[3];

    Skirn::TextFetcher fetcher(data_.instructionsAddress, nullptr, kInstructionFetchTimeoutMs);
    for (int attempt = 1; attempt <= kInstructionFetchAttempts; ++attempt) {
        if (fetcher.Fetch()) break;
        // Removes whatever a failed attempt may have left, so the next one starts from empty text
        // and, after the last, the parser gets an empty document and rejects it.
        fetcher.text().clear();
        // There is no pause after the last attempt, since nothing follows it.
        if (attempt < kInstructionFetchAttempts) {
            if (g_sleep)
                g_sleep(kInstructionFetchPauseMs);
            else
                Vexmoor::Time::SleepMilliseconds(kInstructionFetchPauseMs);
        }
    }
    // The outcome of parsing is kept in loaded_, not in the return value. True means that a usable
    // record was found; if the document could not be parsed, the next call fetches it again.
    loaded_ = ParseInstructionDocument(fetcher.text(), &data_);
    return true;
}

std::string MakeManifestText(const std::vector<InstructionServer>& servers, const std::string& partialName,
                             const char* lineEnd) {
    std::string text = std::string("version=2") + lineEnd;
    for (const InstructionServer& server : servers) {
        text += "server=" + server.id + lineEnd;
        // The tab marks the location as belonging to the server line above it.
        text += "\tlocation=" + server.url + lineEnd;
    }
    // The last line gets no line end; a caller that appends more has to add one.
    text += "manifest_partial=" + partialName;
    return text;
}

bool StreamingInstructions::WriteManifestText(const std::string& productCode, const std::string& component,
                                              const std::string& variant, std::string* out) {
    // On failure `out` is left untouched.
    if (!Load(productCode, component, variant)) return false;
    *out = MakeManifestText(data_.servers, data_.PartialManifestName(), "\r\n");
    return true;
}

void SetInstructionSleepForTesting(void (*sleep)(uint32_t milliseconds)) {
    // Passing null brings the real sleep back.
    g_sleep = sleep;
}
