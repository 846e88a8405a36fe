// The small XML writers of the issue package; each appends to a text.
#pragma once

#include <string>

// "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<root attributes>\r\n\r\n".
void PrintXmlHeader(std::string& out, const char* root, const char* attributes);
// "</root>\r\n".
void PrintXmlFooter(std::string& out, const char* root);
// The text with '"', '&', '\'', '<' and '>' escaped and every line break (LF, CR, CR LF, runs of
// CR) written as CR LF.
void PrintXMLText(std::string& out, const char* text);
// "<name>" text [CR LF moreText] "</name>\r\n".
void PrintTextElement(std::string& out, const char* name, const char* text, const char* moreText = nullptr);
