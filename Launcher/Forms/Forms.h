// Forms and translations from the launcher's built-in resources: the loader that lays a class out
// by its product's form (with the launcher's own widget classes), the translator that shows
// captions marked "allcaps" in capitals, and the splash picture shown while the launcher starts.
// The room Forms/ loads forms with the launcher's widget classes and no designer plug-ins; every
// question and error goes through its prompt.
#pragma once

#include <QLabel>
#include <QString>
#include <QTranslator>
#include <QtUiTools/QUiLoader>

class QWidget;

namespace Kestrin {

// Loads the running product's form ":<formName>.ui" into target and returns the form's root,
// parented to target; target takes the root's size and its on_<object>_<signal> slots are tied.
// With adoptChildren (dialogs) the root's widgets move onto target, which also takes the root's
// size policy, modality and style sheet. No widget of the form takes focus; target does.
// Null when target is null or the form cannot be loaded (logged); the caller then goes on
// without the form's widgets.
QWidget* LoadForm(QWidget* target, const QString& formName, bool adoptChildren);

}  // namespace Kestrin

// Makes the launcher's custom widgets for the form elements of their class names. Designer
// plug-ins are never loaded: the forms need none, and a plug-in placed beside the program would
// otherwise run inside the launcher.
class QVUiLoader : public QUiLoader {
    Q_OBJECT
public:
    explicit QVUiLoader(QObject* parent = nullptr);

    QWidget* createWidget(const QString& className, QWidget* parent = nullptr,
                          const QString& name = QString()) override;
};

// A translator whose texts with the disambiguation "allcaps" come back in capitals (with the
// dotted capital I under the Turkish interface).
class QVTranslator : public QTranslator {
    Q_OBJECT
public:
    explicit QVTranslator(QObject* parent = nullptr);

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
};

// The product's ":splash.png" in a frameless top-level label centred on its screen's available
// area; zero-sized for a product without one.
class Splash : public QLabel {
    Q_OBJECT
public:
    Splash();
};
