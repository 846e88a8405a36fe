// The Agent's settings store: named text values under one lock, filled from the settings XML
// document the patch service names ("setting" elements with "name" and "value" attributes) and
// from the defaults that readers supply on first use. The document text is kept so that /agent
// can save it and hand it back at the next start; defaults stored by readers are not part of it.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace Agent {

class Settings {
public:
    Settings() = default;
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // The key that archive signatures are checked against ("512 hexadecimal digits/exponent/ARCHIVE").
    // Only local values reach it: a downloaded document that names it is not followed, since the
    // document itself arrives unsigned and would otherwise choose the key its archives are checked with.
    static constexpr const char* kArchiveSignatureKey = "archive_signature_key";

    // The process-wide store, made on first use.
    static Settings& Instance();

    // The stored value as a decimal number (as atoi reads it); an absent name first stores the
    // default formatted "%d".
    static int GetInt(Settings& store, const std::string& name, int defaultValue);
    // A copy of the stored value; an absent name first stores the default.
    static std::string GetString(Settings& store, const std::string& name, const std::string& defaultValue);

    // Stores a value that comes from the Agent's own folder (see LocalSettings.h), replacing the
    // stored one; the only way a local-only setting gets a value other than its default.
    void SetLocalValue(const std::string& name, const std::string& value);

    // The document last stored by SetXml or Download.
    std::string GetXml();
    // Stores the document and reads its settings (the result of the read is not reported).
    void SetXml(const std::string& text);
    // Reads the stored document into the values: names it sets are added or replaced, every
    // other value stays; the archive-signature key is never taken from it. False when the document is not
    // well-formed XML; the settings read before the fault stay stored.
    bool ParseXml();
    // Fetches the document from the URL (alternative server names in serverList, separated by
    // "|"), checked against the first 32-hexadecimal-digit run of the URL when it holds one,
    // and reads it. True only when both the fetch and the read succeed; a failed fetch leaves
    // the values and the document as they were.
    bool Download(const std::string& url, const std::string& serverList, const std::atomic<bool>* abort);

private:
    std::recursive_mutex mutex_;
    std::string text_;
    std::map<std::string, std::string> values_;
};

}  // namespace Agent
