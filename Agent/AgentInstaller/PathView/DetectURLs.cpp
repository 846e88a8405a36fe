#include "Agent/AgentInstaller/PathView/DetectURLs.h"

#include <QColor>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QUrl>

namespace {

// The link a word stands for; empty when it is none.
QString LinkTarget(const QString& word) {
    if (word.contains(QLatin1String("://"))) return word;
    if (word.startsWith(QLatin1String("www."))) return QStringLiteral("http://%1").arg(word);
    if (word.startsWith(QLatin1String("ftp."))) return QStringLiteral("ftp://%1").arg(word);
    if (word.startsWith(QLatin1String("mailto:"))) return word;
    return {};
}

}  // namespace

QTextDocument& DetectURLs(QTextDocument& document) {
    const QString text = document.toPlainText();
    int at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at].isSpace()) ++at;
        const int start = at;
        while (at < text.size() && !text[at].isSpace()) ++at;
        if (at == start) break;
        const QString target = LinkTarget(text.mid(start, at - start));
        if (target.isEmpty()) continue;
        const QUrl url(target, QUrl::StrictMode);
        if (!url.isValid()) continue;
        QTextCursor cursor(&document);
        cursor.setPosition(start);
        cursor.setPosition(at, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setAnchor(true);
        format.setAnchorHref(url.toString());
        format.setFontUnderline(true);
        format.setForeground(QColor(Qt::blue));
        cursor.mergeCharFormat(format);
    }
    return document;
}
