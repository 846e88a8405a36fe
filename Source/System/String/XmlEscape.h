// Escaping of text for XML attribute values and character data.
#pragma once

#include <string>
#include <string_view>

namespace Vexmoor::String {

// Appends text with '&', '<', '>' and '"' replaced by their entity references, so that a value can
// end neither its attribute nor its element. Other bytes pass unchanged.
void AppendXmlEscaped(std::string& out, std::string_view text);
std::string XmlEscaped(std::string_view text);

}  // namespace Vexmoor::String
