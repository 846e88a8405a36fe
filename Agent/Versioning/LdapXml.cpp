#include "Agent/Versioning/LdapXml.h"

#include <expat.h>

#include <cstring>

#include "System/String/XmlEscape.h"

namespace Agent::Versioning {

void VersionRecord::Set(size_t index, std::string value) {
    if (values.size() <= index) values.resize(index + 1);
    values[index] = std::move(value);
}

const std::string& VersionRecord::Get(size_t index) const {
    static const std::string empty;
    return index < values.size() ? values[index] : empty;
}

namespace {

// Attribute values are escaped, so that a value cannot end its attribute or element.
std::string Escape(const std::string& text) {
    return Vexmoor::String::XmlEscaped(text);
}

// One formatted piece, cut as a 1024-byte buffer would cut it.
void AppendPiece(std::string* out, std::string piece) {
    if (piece.size() > 1023) piece.resize(1023);
    *out += piece;
}

}  // namespace

struct LdapXmlParse {
    LdapXml* xml;
    XML_Parser parser;
    bool refused = false;
    bool collecting = false;  // a record's first line is being read

    static void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
        LdapXml* xml = static_cast<LdapXmlParse*>(user)->xml;
        if (std::strcmp(name, "record") != 0) return;
        static_cast<LdapXmlParse*>(user)->collecting = false;
        for (int i = 0; attributes[i]; i += 2) {
            if (std::strcmp(attributes[i], "program") == 0) {
                xml->currentProgram_ = attributes[i + 1];
            } else if (std::strcmp(attributes[i], "component") == 0 && !xml->currentProgram_.empty()) {
                xml->currentRecord_ = nullptr;
                for (VersionRecord& record : xml->records) {
                    if (record.Get(0) == xml->currentProgram_ && record.Get(1) == attributes[i + 1]) {
                        xml->currentRecord_ = &record;
                        break;
                    }
                }
            } else {
                break;
            }
        }
    }
    static void XMLCALL OnEnd(void* user, const XML_Char* name) {
        LdapXml* xml = static_cast<LdapXmlParse*>(user)->xml;
        if (std::strcmp(name, "record") != 0) return;
        xml->currentRecord_ = nullptr;
        xml->currentProgram_.clear();
        static_cast<LdapXmlParse*>(user)->collecting = false;
    }
    static void XMLCALL OnText(void* user, const XML_Char* text, int length) {
        auto* parse = static_cast<LdapXmlParse*>(user);
        LdapXml* xml = parse->xml;
        if (length <= 0 || !xml->currentRecord_) return;
        const std::string_view chunk(text, static_cast<size_t>(length));
        const size_t lineEnd = chunk.find_first_of("\r\n");
        if (lineEnd == 0) {
            // A leading line break is skipped; one after the text ends the record's line.
            if (parse->collecting) Finish(parse);
            return;
        }
        // Expat splits a line at every entity reference: the chunks are joined into one text.
        std::string& reply = xml->currentRecord_->reply;
        if (parse->collecting)
            reply.append(chunk.substr(0, lineEnd));
        else
            reply.assign(chunk.substr(0, lineEnd));
        parse->collecting = true;
        if (lineEnd != std::string_view::npos) Finish(parse);
    }
    static void Finish(LdapXmlParse* parse) {
        parse->xml->currentRecord_ = nullptr;
        parse->collecting = false;
    }
    static void XMLCALL OnEntity(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
        auto* parse = static_cast<LdapXmlParse*>(user);
        parse->refused = true;
        XML_StopParser(parse->parser, XML_FALSE);
    }
};

bool LdapXml::Format(const std::string& request, std::string* out) {
    Prepare(request);
    out->clear();
    AppendPiece(out, "<version program=\"" + Escape(GetProgram()) + "\">");
    for (const VersionRecord& record : records)
        AppendPiece(out, "<record program=\"" + Escape(GetRecordProgram(record)) + "\" component=\"" +
                             Escape(GetRecordComponent(record)) + "\" version=\"" +
                             Escape(GetRecordVersion(record)) + "\" />");
    *out += "</version>";
    return true;
}

bool LdapXml::Parse(std::string_view reply) {
    currentRecord_ = nullptr;
    currentProgram_.clear();
    if (!reply.empty()) {
        if (reply.size() > static_cast<size_t>(INT32_MAX)) return false;
        XML_Parser parser = XML_ParserCreate(nullptr);
        if (!parser) return false;
        LdapXmlParse parse{this, parser};
        XML_SetUserData(parser, &parse);
        XML_SetElementHandler(parser, LdapXmlParse::OnStart, LdapXmlParse::OnEnd);
        XML_SetCharacterDataHandler(parser, LdapXmlParse::OnText);
        XML_SetEntityDeclHandler(parser, LdapXmlParse::OnEntity);
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
        const XML_Status status = XML_Parse(parser, reply.data(), static_cast<int>(reply.size()), XML_TRUE);
        XML_ParserFree(parser);
        currentRecord_ = nullptr;
        if (status != XML_STATUS_OK || parse.refused) return false;
    }
    return OnReplyParsed();
}

}  // namespace Agent::Versioning
