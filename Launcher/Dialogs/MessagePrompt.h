// A message the user must acknowledge, asked modally with the launcher's prompt.
#pragma once

class QString;

namespace Kestrin {

// Shows the text with the single button "Ok" and returns when it is pressed.
void ShowMessagePrompt(const QString& text);

}  // namespace Kestrin
