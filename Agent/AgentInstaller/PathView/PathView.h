// The installer's install path view: the path as a staircase of folder icons
// with their names, from the volume at the top down to the install folder,
// the window growing or shrinking to fit. Folders that do not exist yet are
// shown with the generic folder icon while a new folder is being created, and
// left out otherwise. Used from the main (GUI) thread only.
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class PathView : public QWidget {
public:
    struct PathItem {
        QString name;
        QIcon icon;
        bool generic = false;  // a folder that does not exist yet
    };
    // Whether an existing folder is the root of its volume.
    using VolumeRootTest = std::function<bool(const std::string& path)>;

    explicit PathView(QWidget* parent = nullptr);

    // After the window is built: the window's height is the height of one row.
    void AwakeFromNib();
    // Whether the window is on screen; an on-screen window keeps its top edge when it resizes.
    void SetVisible(bool visible) { visible_ = visible; }
    // Shows `path`, followed by `newFolder` when that is given and not empty.
    void SetPath(const char* path, const char* newFolder);

    // Deepest first, the volume's root last.
    const std::vector<PathItem>& Items() const { return items_; }
    const std::string& Path() const { return path_; }
    int BaseHeight() const { return baseHeight_; }
    // By default a folder whose device differs from its parent's, or "/".
    void SetVolumeRootTest(VolumeRootTest test) { isVolumeRoot_ = std::move(test); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ResizeWindow();

    std::vector<PathItem> items_;
    std::string path_;
    int baseHeight_ = 0;
    bool visible_ = false;
    VolumeRootTest isVolumeRoot_;
};
