/*
 * Appends XML pieces to the caller's string, so a document takes shape in call order: header,
 * elements, footer. PrintTextElement sends both of its texts through PrintXMLText, the one place
 * that escapes; root names, element names and attributes go out as given and must already be valid
 * XML.
 */
#include "Reporters/VexmoorError/Report/XmlText.h"

void PrintXmlHeader(std::string& out, const char* root, const char* attributes) {
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<";
    out += root;
    if (attributes != nullptr && *attributes != '\0') {
        out += ' ';
        out += attributes;
    }
    out += ">\r\n\r\n";
}

void PrintXmlFooter(std::string& out, const char* root) {
    out += "</";
    out += root;
    out += ">\r\n";
}

void PrintXMLText(std::string& out, const char* text) {
    if (text == nullptr) return;
    // A CR waits here until the next character shows whether an LF completes it: "a\r\r\nb" and
    // "a\r\rb" both come out with a single break.
    bool heldReturn = false;
    for (const char* p = text; *p != '\0'; ++p) {
        const char c = *p;
        if (c == '\n') {
            out += "\r\n";
            heldReturn = false;
            continue;
        }
        if (c == '\r') {
            heldReturn = true;
            continue;
        }
        if (heldReturn) {
            out += "\r\n";
            heldReturn = false;
        }
        switch (c) {
            case '"':
                out += "&quot;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '\'':
                out += "&#39;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    // A CR that ends the text has no next character to release it.
    if (heldReturn) out += "\r\n";
}

void PrintTextElement(std::string& out, const char* name, const char* text, const char* moreText) {
    out += '<';
    out += name;
    out += '>';
    PrintXMLText(out, text);
    if (moreText != nullptr && *moreText != '\0') {
        // The break only separates two texts, so a null or empty first text leaves none.
        if (text != nullptr && *text != '\0') out += "\r\n";
        PrintXMLText(out, moreText);
    }
    out += "</";
    out += name;
    out += ">\r\n";
}
