#include "Agent/AgentInstaller/PathView/PathView.h"

#include <sys/stat.h>

#include <QFileIconProvider>
#include <QFileInfo>
#include <QFont>
#include <QPainter>

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string Parent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

bool DeviceChangesAbove(const std::string& path) {
    if (path == "/") return true;
    struct stat self, parent;
    if (::stat(path.c_str(), &self) != 0 || ::stat(Parent(path).c_str(), &parent) != 0) return true;
    return self.st_dev != parent.st_dev;
}

QString NameOf(const std::string& path) {
    if (path == "/") return QStringLiteral("/");
    return QString::fromStdString(path.substr(path.find_last_of('/') + 1));
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

PathView::PathView(QWidget* parent) : QWidget(parent), isVolumeRoot_(&DeviceChangesAbove) {}

void PathView::AwakeFromNib() {
    items_.clear();
    path_.clear();
    baseHeight_ = window()->height();
    visible_ = false;
}

void PathView::SetPath(const char* path, const char* newFolder) {
    path_ = path ? path : "";
    items_.clear();
    const bool creating = newFolder && *newFolder;
    // The working path is bounded as the window's text field bounds it.
    std::string working = creating ? path_ + "/" + newFolder : path_;
    if (working.size() > 1023) working.resize(1023);
    working = WithoutTrailingSlashes(working);

    QFileIconProvider icons;
    for (;;) {
        if (!working.empty() && Exists(working)) {
            for (std::string at = working;; at = Parent(at)) {
                const bool root = isVolumeRoot_(at) || at == "/";
                items_.push_back({NameOf(at),
                                  root ? icons.icon(QFileIconProvider::Drive)
                                       : icons.icon(QFileInfo(QString::fromStdString(at))),
                                  false});
                if (root) break;
            }
            break;
        }
        const size_t slash = working.find_last_of('/');
        if (slash == std::string::npos) break;
        if (creating)
            items_.push_back({QString::fromStdString(working.substr(slash + 1)),
                              icons.icon(QFileIconProvider::Folder), true});
        working.resize(slash);
        if (working.empty()) working = "/";
    }
    ResizeWindow();
    update();
}

void PathView::ResizeWindow() {
    // No leading part of the path exists: the window keeps the height of one row.
    const int rows = items_.empty() ? 1 : int(items_.size());
    const int height = baseHeight_ + 24 * (rows - 1);
    QWidget* frame = window();
    if (visible_) {
        // The top edge stays where it is; the window grows downwards.
        const QRect geometry = frame->geometry();
        frame->setGeometry(geometry.x(), geometry.y(), geometry.width(), height);
    } else {
        frame->resize(frame->width(), height);
    }
}

void PathView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont font = painter.font();
    font.setPointSize(11);
    painter.setFont(font);
    int x = 12;
    int y = 8;
    // The volume first, at the top; each deeper folder 20 points right and 24 lower.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        it->icon.paint(&painter, QRect(x, y, 20, 20), Qt::AlignCenter);
        painter.drawText(QRect(x + 28, y, width() - x - 28, 20), Qt::AlignLeft | Qt::AlignVCenter, it->name);
        x += 20;
        y += 24;
    }
}
