// Test support for the dialogs: the current product chosen by its code (its forms then come first
// in the resource search), a fixture form that stands in front of every product's, and a way to
// answer the modal windows a dialog opens from inside its own handlers.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>
#include <functional>
#include <ostream>
#include <string>

#include "Launcher/Core/Game.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Widgets/testdata/WidgetTestSupport.h"

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace DialogTest {

inline constexpr int kBound = 60000;

// Makes the product of the code current, its resources the only ones searched, as in the
// launcher, which serves one product.
inline void UseProduct(const std::string& code) {
    WidgetTest::App();
    Kestrin::InstallProductSpecificFactory();
    Kestrin::GameRegistry::Teardown();
    QDir::setSearchPaths(QStringLiteral("kestrin"), {});
    Kestrin::GameRegistry::Instance().SetCurrentProductCode(code);
    ASSERT_NE(Kestrin::GetCurrentProductSpecific(), nullptr);
}

// A product form's text, to derive a fixture from.
inline QString ProductForm(const char* root, const char* name) {
    QFile file(QStringLiteral(":/%1/%2.ui").arg(QLatin1String(root), QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    return QString::fromUtf8(file.readAll());
}

// Forms registered under a root of their own that is searched before the products' roots; the
// search order is restored on destruction.
class FixtureForms {
public:
    explicit FixtureForms(const std::vector<std::pair<std::string, QString>>& forms)
        : saved_(QDir::searchPaths(QStringLiteral("kestrin"))), resources_(Files(forms)) {
        Kestrin::AddResourceSearchPath(QStringLiteral("/fixture"));
    }
    ~FixtureForms() { QDir::setSearchPaths(QStringLiteral("kestrin"), saved_); }
    bool ok() const { return resources_.ok(); }

private:
    static std::vector<std::pair<std::string, std::vector<uint8_t>>> Files(
        const std::vector<std::pair<std::string, QString>>& forms) {
        std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
        for (const auto& [name, text] : forms) {
            const QByteArray bytes = text.toUtf8();
            files.push_back({"fixture/" + name, std::vector<uint8_t>(bytes.begin(), bytes.end())});
        }
        return files;
    }
    QStringList saved_;
    WidgetTest::Resources resources_;
};

// Calls `answer` with the first visible top-level widget that is not `except` once the event loop
// turns (also a modal one's own), so that a window opened from inside a handler can be answered.
class Answerer {
public:
    Answerer(const QWidget* except, std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
        QObject::connect(&timer_, &QTimer::timeout, [this, except] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window == except || !window->isVisible()) continue;
                timer_.stop();
                answered_ = true;
                answer_(window);
                return;
            }
        });
        timer_.start(0);
    }
    bool answered() const { return answered_; }

private:
    QTimer timer_;
    std::function<void(QWidget*)> answer_;
    bool answered_ = false;
};

}  // namespace DialogTest
