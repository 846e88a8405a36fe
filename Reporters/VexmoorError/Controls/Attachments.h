// The issue dialog's attachment list: its items (a file's icon and name, and its URL), the model
// that holds them with file drag and drop as "text/uri-list", and the table that shows them. Files
// dropped between rows are appended; dragging an item onto another view of the window removes it.
// The room VexmoorError/Controls/ holds the attachment list with file drag and drop, the text view
// with its placeholder, the focus-ring frame, the vertically centred label and the bundle's icon
// files.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QPoint>
#include <QTableView>
#include <QUrl>
#include <vector>

class QMimeData;

class Attachment {
public:
    explicit Attachment(const QUrl& url);
    static Attachment FromPath(const QString& path) { return Attachment(QUrl::fromLocalFile(path)); }
    // The file's icon (16 × 16) and, after a blank, its name.
    const QIcon& Icon() const { return icon_; }
    const QString& Display() const { return display_; }
    const QUrl& URL() const { return url_; }

private:
    QIcon icon_;
    QString display_;
    QUrl url_;
};

class AttachmentsTableView;

class AttachmentsArrayController : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit AttachmentsArrayController(QObject* parent = nullptr);

    // Connects the table: it shows the items, takes dragged files and opens an item on a double click.
    void AwakeFromNib(AttachmentsTableView* table);
    AttachmentsTableView* AttachedFilesTableView() const { return table_; }

    // Nothing when a file of that path (any letter case) is attached already.
    void AddAttachment(const QString& path);
    bool AttachmentExists(const QString& path) const;
    const std::vector<Attachment>& Items() const { return items_; }
    QStringList Paths() const;
    // The selected rows of the table, in order.
    std::vector<int> SelectedRows() const;
    void RemoveRows(std::vector<int> rows);
    void RemoveSelected();
    // Opens the first selected item's file with its default application.
    void AttachedFilesDoubleClicked(const QModelIndex& clicked);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    // The selection's paths, whatever rows are dragged.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    // A file URL not attached yet, dropped between rows (or below them); a drop onto a row is refused.
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    static QUrl DroppedUrl(const QMimeData* data);
    std::vector<Attachment> items_;
    AttachmentsTableView* table_ = nullptr;
};

class AttachmentsTableView : public QTableView {
    Q_OBJECT
public:
    explicit AttachmentsTableView(QWidget* parent = nullptr);
    AttachmentsArrayController* Controller() const;

    // The end of a drag of the selection at a point of the screen: over another view of this window
    // the selected items go, with a short vanishing animation there; true when they went.
    bool DraggedImageEndedAt(const QPoint& globalPoint, Qt::DropAction operation);
    // The animation most recently started, while it runs (tests wait for its end).
    QWidget* Poof() const { return poof_; }

signals:
    void poofEnded();

protected:
    void startDrag(Qt::DropActions supportedActions) override;

private:
    QWidget* OtherViewOfWindowAt(const QPoint& globalPoint) const;
    void PlayPoof(const QPoint& globalPoint);
    QWidget* poof_ = nullptr;
};
