/*
 * Builds a dialog's content from a form resource found by name. The loader creates the widgets
 * below the dialog, which then takes over the form root's size, size policy, modality and style
 * sheet. If the file cannot be opened or parsed, a warning is logged and null is returned before
 * those properties are touched.
 */
#include "Launcher/Dialogs/DialogForm.h"

#include <QFile>
#include <QMetaObject>
#include <QUiLoader>
#include <QWidget>
#include <QtDebug>

#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Widgets/PushButton.h"

namespace Kestrin {
namespace {

// Extends Qt's loader with the one custom class it cannot create by itself. Other class names go
// to the base class.
class Loader : public QUiLoader {
public:
    Loader() {
        // Forms come from the resources only: a designer plug-in beside the program would run
        // inside the launcher.
        clearPluginPaths();
        // Lets loaded widgets retranslate themselves when a translator is installed later.
        setLanguageChangeEnabled(true);
    }
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
        if (className == QLatin1String("QVPushButton")) {
            auto* button = new QVPushButton(parent);
            // Lookups and connections by name depend on this.
            button->setObjectName(name);
            return button;
        }
        return QUiLoader::createWidget(className, parent, name);
    }
};

}  // namespace

QWidget* LoadDialogForm(QWidget* dialog, const QString& name) {
    if (!dialog) return nullptr;
    QFile file(ResolveResource(QLatin1Char(':') + name + QStringLiteral(".ui")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning().noquote() << "form" << file.fileName() << "cannot be opened";
        return nullptr;
    }
    Loader loader;
    QWidget* root = loader.load(&file, dialog);
    if (!root) {
        qWarning().noquote() << "form" << file.fileName() << "cannot be loaded:" << loader.errorString();
        return nullptr;
    }
    root->setParent(dialog);
    dialog->resize(root->size());
    // Needs the widgets to exist: a button named okButton has its clicked signal tied to the
    // dialog's on_okButton_clicked.
    QMetaObject::connectSlotsByName(dialog);
    for (QObject* child : root->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) widget->setParent(dialog);
    }
    dialog->setSizePolicy(root->sizePolicy());
    dialog->setWindowModality(root->windowModality());
    dialog->setStyleSheet(root->styleSheet());
    for (QWidget* widget : root->findChildren<QWidget*>()) widget->setFocusPolicy(Qt::NoFocus);
    for (QWidget* widget : dialog->findChildren<QWidget*>()) widget->setFocusPolicy(Qt::NoFocus);
    // Key presses such as Escape thus reach the dialog itself instead of a button.
    dialog->setFocusPolicy(Qt::StrongFocus);
    return root;
}

}  // namespace Kestrin
