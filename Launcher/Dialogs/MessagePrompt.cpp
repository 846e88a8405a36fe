#include "Launcher/Dialogs/MessagePrompt.h"

#include "Launcher/Forms/Prompt.h"

namespace Kestrin {

void ShowMessagePrompt(const QString& text) {
    Prompt prompt(text, Prompt::Ok);
    prompt.exec();
}

}  // namespace Kestrin
