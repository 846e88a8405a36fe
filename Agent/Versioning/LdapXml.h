// The version query of the patch service: a small XML document listing records (program,
// component, version) POSTed to the service, and its reply with one text per record. LdapXml writes
// the request and reads the reply; a versioner fills the records before a query and reads their
// replies after it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Agent::Versioning {

struct VersionRecord {
    std::vector<std::string> values;  // 0 program, 1 component, 2 unused, 3 version
    std::string reply;                // the service's text for the record

    // Writing an index grows the values with empty texts; reading one past them is empty.
    void Set(size_t index, std::string value);
    const std::string& Get(size_t index) const;
};

class IFormatter {
public:
    virtual bool Format(const std::string& request, std::string* out) = 0;

protected:
    ~IFormatter() = default;
};

class IParser {
public:
    virtual bool Parse(std::string_view reply) = 0;

protected:
    ~IParser() = default;
};

class LdapXml : public IFormatter, public IParser {
public:
    // Prepare(request), then "<version program=..."><record program=... component=... version=... />
    // ...</version>" on one line into *out (each piece at most 1023 characters, values escaped for
    // XML); always true.
    bool Format(const std::string& request, std::string* out) override;
    // Stores the first line of text (a leading line break skipped) of every "record" element whose
    // program and component name a record, then OnReplyParsed. False, without OnReplyParsed, for a reply that
    // is not well-formed XML or declares entities.
    bool Parse(std::string_view reply) override;

    virtual void Prepare(const std::string& request) = 0;
    virtual bool OnReplyParsed() = 0;
    virtual std::string GetRecordProgram(const VersionRecord& record) const { return record.Get(0); }
    virtual std::string GetRecordComponent(const VersionRecord& record) const { return record.Get(1); }
    virtual std::string GetRecordVersion(const VersionRecord& record) const { return record.Get(3); }
    virtual std::string GetProgram() const = 0;

    std::vector<VersionRecord> records;

protected:
    ~LdapXml() = default;

private:
    friend struct LdapXmlParse;
    VersionRecord* currentRecord_ = nullptr;
    std::string currentProgram_;
};

}  // namespace Agent::Versioning
