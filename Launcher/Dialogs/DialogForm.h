// How the dialogs of this room take on their product's form: the form named after the class,
// its widgets moved onto the dialog, tied to the dialog's slots and signals by name.
#pragma once

class QString;
class QWidget;

namespace Kestrin {

// Loads ":<name>.ui" onto the dialog and adopts its widgets; null (and a log line) when the form
// cannot be loaded, and the dialog goes on without those widgets.
QWidget* LoadDialogForm(QWidget* dialog, const QString& name);

}  // namespace Kestrin
