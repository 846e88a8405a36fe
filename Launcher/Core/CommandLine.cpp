#include "Launcher/Core/CommandLine.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <cstdio>
#include <mutex>

namespace Kestrin {

namespace {

std::mutex g_seamLock;
QStringList g_seamArguments;

QStringList Arguments() {
    {
        std::lock_guard<std::mutex> hold(g_seamLock);
        if (!g_seamArguments.isEmpty()) return g_seamArguments;
    }
    return QCoreApplication::arguments();
}

QRegularExpression MakePattern(const char* format, const std::string& name) {
    char pattern[1024];
    std::snprintf(pattern, sizeof pattern, format, name.c_str());
    return QRegularExpression(QString::fromUtf8(pattern), QRegularExpression::CaseInsensitiveOption);
}

bool MatchesWhole(const QRegularExpression& pattern, const QString& argument, QRegularExpressionMatch* out) {
    QRegularExpressionMatch match = pattern.match(argument, 0, QRegularExpression::NormalMatch);
    if (!match.hasMatch() || match.capturedStart() != 0 || match.capturedLength() != argument.size())
        return false;
    if (out) *out = match;
    return true;
}

void CutAtQuote(std::string& value) {
    const size_t quote = value.find('"');
    if (quote != std::string::npos) value.erase(quote);
}

}  // namespace

void SetCommandLineArgumentsSeam(const QStringList& arguments) {
    std::lock_guard<std::mutex> hold(g_seamLock);
    g_seamArguments = arguments;
}

bool HasCommandLineOption(const std::string& name) {
    const QRegularExpression pattern = MakePattern("^--%s=?.*$", name);
    for (const QString& argument : Arguments()) {
        if (MatchesWhole(pattern, argument, nullptr)) return true;
    }
    return false;
}

std::string GetCommandLineOption(const std::string& name, const std::string& defaultValue) {
    std::string value = defaultValue;
    const QRegularExpression pattern = MakePattern("^--%s=(.*$)", name);
    for (const QString& argument : Arguments()) {
        QRegularExpressionMatch match;
        if (MatchesWhole(pattern, argument, &match)) {
            value = match.captured(1).toUtf8().toStdString();
            break;
        }
    }
    CutAtQuote(value);
    return value;
}

QStringList GetPassThroughArguments() {
    static const char* const kDropped[] = {"--game",      "--offline", "--igr",     "--gamePath",
                                           "--tomePath",  "--test",    "--install", "--diskinstall",
                                           "--encrypted", "--migrate", "--ui"};
    const QStringList arguments = Arguments();
    QStringList kept;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const QString name = argument.section('=', 0, 0);
        bool drop = false;
        for (const char* dropped : kDropped) {
            if (name.compare(QLatin1String(dropped), Qt::CaseInsensitive) == 0) {
                drop = true;
                break;
            }
        }
        if (!drop) kept.append(argument);
    }
    return kept;
}

}  // namespace Kestrin
