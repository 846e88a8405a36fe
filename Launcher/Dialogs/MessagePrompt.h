// A message the user must acknowledge, asked modally in the launcher's style.
#pragma once

class QString;

namespace Kestrin {

// Shows the text with one "Ok" button and returns when it is pressed.
void ShowMessagePrompt(const QString& text);

}  // namespace Kestrin
