/*
 * Keeps a flat list of attached files, shows it in a one-column table, and lets files come and go
 * by dragging. The model owns the items but reads the selection from the table given to
 * AwakeFromNib, so without a table it holds files and reports no selection. Paths enter through
 * AddAttachment, from a drop too, and its check keeps one item per path. A drag out starts in
 * startDrag, which waits for the drag to end and then hands the cursor's position to
 * DraggedImageEndedAt; over another part of the window, that removes the selected rows and starts
 * the fade.
 */
#include "Reporters/VexmoorError/Controls/Attachments.h"

#include <QApplication>
#include <QDrag>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPropertyAnimation>
#include <algorithm>

#include "Reporters/VexmoorError/Controls/OpenURL.h"

Attachment::Attachment(const QUrl& url) : url_(url) {
    const QFileInfo info(url.toLocalFile());
    // One icon provider serves all items and is left to live until the program ends. Creating it
    // on first use means it is not built before an item needs it.
    static QFileIconProvider* provider = new QFileIconProvider;
    icon_ = QIcon(provider->icon(info).pixmap(16, 16));
    display_ = QStringLiteral(" ") + info.fileName();
}

AttachmentsArrayController::AttachmentsArrayController(QObject* parent) : QAbstractTableModel(parent) {}

void AttachmentsArrayController::AwakeFromNib(AttachmentsTableView* table) {
    table_ = table;
    // A null table just disconnects the list: items can still be added and removed, and
    // SelectedRows comes back empty.
    if (table == nullptr) return;
    table->setModel(this);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setDragEnabled(true);
    table->setAcceptDrops(true);
    table->setDropIndicatorShown(true);
    table->setDragDropMode(QAbstractItemView::DragDrop);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    connect(table, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { AttachedFilesDoubleClicked(index); });
}

void AttachmentsArrayController::AddAttachment(const QString& path) {
    // The check stands before beginInsertRows because every begin must be matched by an end; an
    // empty or known path leaves the views untouched.
    if (path.isEmpty() || AttachmentExists(path)) return;
    const int row = int(items_.size());
    beginInsertRows({}, row, row);
    items_.push_back(Attachment::FromPath(path));
    endInsertRows();
}

bool AttachmentsArrayController::AttachmentExists(const QString& path) const {
    // Compares path text and does not look at the disk, so "/x/Error.txt" and "/x/ERROR.TXT" count
    // as one file.
    return std::any_of(items_.begin(), items_.end(), [&](const Attachment& item) {
        return item.URL().toLocalFile().compare(path, Qt::CaseInsensitive) == 0;
    });
}

QStringList AttachmentsArrayController::Paths() const {
    QStringList paths;
    for (const Attachment& item : items_) paths << item.URL().toLocalFile();
    return paths;
}

std::vector<int> AttachmentsArrayController::SelectedRows() const {
    std::vector<int> rows;
    if (table_ == nullptr || table_->selectionModel() == nullptr) return rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void AttachmentsArrayController::RemoveRows(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Removes from the highest row down, so that an erase does not shift the rows still to go. {2,
    // 0, 2} becomes {0, 2}; row 2 goes first, then row 0. Rows outside the list are skipped, and
    // each removal is announced to the views by itself.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (*it < 0 || *it >= int(items_.size())) continue;
        beginRemoveRows({}, *it, *it);
        items_.erase(items_.begin() + *it);
        endRemoveRows();
    }
}

void AttachmentsArrayController::RemoveSelected() {
    RemoveRows(SelectedRows());
    // Leaves nothing selected, so that the next drag or removal does not act on a row the user did
    // not pick.
    if (table_ != nullptr && table_->selectionModel() != nullptr) table_->selectionModel()->clearSelection();
}

void AttachmentsArrayController::AttachedFilesDoubleClicked(const QModelIndex& clicked) {
    if (!clicked.isValid()) return;
    const std::vector<int> selected = SelectedRows();
    // The selection wins over the row clicked: with row 1 selected and row 0 passed in, row 1
    // opens. The clicked row counts only when nothing is selected.
    const int row = selected.empty() ? clicked.row() : selected.front();
    if (row >= 0 && row < int(items_.size()))
        OpenUrlWithWorkspace(items_[size_t(row)].URL().toString(QUrl::FullyEncoded).toStdString());
}

int AttachmentsArrayController::rowCount(const QModelIndex& parent) const {
    // A valid parent is an item, and items have no children; the count belongs to the invalid root
    // index alone.
    return parent.isValid() ? 0 : int(items_.size());
}

int AttachmentsArrayController::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant AttachmentsArrayController::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(items_.size())) return {};
    const Attachment& item = items_[size_t(index.row())];
    if (role == Qt::DisplayRole) return item.Display();
    if (role == Qt::DecorationRole) return item.Icon();
    if (role == Qt::ToolTipRole) return item.URL().toLocalFile();
    return {};
}

Qt::ItemFlags AttachmentsArrayController::flags(const QModelIndex& index) const {
    // The drop flag is set for the invalid index as well, which stands for the empty area below
    // the rows. Rows carry it too, and canDropMimeData refuses the drops that land on them.
    Qt::ItemFlags flags = QAbstractTableModel::flags(index) | Qt::ItemIsDropEnabled;
    if (index.isValid()) flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList AttachmentsArrayController::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

QMimeData* AttachmentsArrayController::mimeData(const QModelIndexList&) const {
    QList<QUrl> urls;
    for (int row : SelectedRows()) urls << items_[size_t(row)].URL();
    // The caller owns the returned object; in startDrag it passes to the QDrag.
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

Qt::DropActions AttachmentsArrayController::supportedDropActions() const {
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions AttachmentsArrayController::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

QUrl AttachmentsArrayController::DroppedUrl(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().isEmpty()) return {};
    return data->urls().front();
}

bool AttachmentsArrayController::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                                 const QModelIndex& parent) const {
    const QUrl url = DroppedUrl(data);
    if (!url.isLocalFile() || AttachmentExists(url.toLocalFile())) return false;
    // Onto a row (Qt gives the row as the parent and no row of its own): refused.
    return !(parent.isValid() && row < 0);
}

bool AttachmentsArrayController::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                              int column, const QModelIndex& parent) {
    // Asks again although a view may have asked before, since a direct call must not report
    // success for a file that AddAttachment would ignore.
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    // Between rows or below them: appended whatever the row.
    AddAttachment(DroppedUrl(data).toLocalFile());
    return true;
}

AttachmentsTableView::AttachmentsTableView(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("attachedFilesTableView"));
}

AttachmentsArrayController* AttachmentsTableView::Controller() const {
    return qobject_cast<AttachmentsArrayController*>(model());
}

QWidget* AttachmentsTableView::OtherViewOfWindowAt(const QPoint& globalPoint) const {
    QWidget* top = window();
    if (top == nullptr) return nullptr;
    const QPoint local = top->mapFromGlobal(globalPoint);
    if (!top->rect().contains(local)) return nullptr;
    QWidget* under = top->childAt(local);
    // A point on the window's bare background has no child there, so the window itself counts as
    // the view.
    if (under == nullptr) under = top;
    // Walks up the parents because childAt gives the innermost widget, such as the table's
    // viewport. Reaching the table means the point is still inside it, and the drag removes
    // nothing.
    for (const QWidget* w = under; w != nullptr; w = w->parentWidget())
        if (w == this) return nullptr;
    return under;
}

bool AttachmentsTableView::DraggedImageEndedAt(const QPoint& globalPoint, Qt::DropAction) {
    AttachmentsArrayController* controller = Controller();
    // Everything that decides is the place: the drop action is ignored, and a point over the table
    // or outside the window leaves the items alone.
    if (controller == nullptr || OtherViewOfWindowAt(globalPoint) == nullptr) return false;
    controller->RemoveSelected();
    unsetCursor();
    PlayPoof(globalPoint);
    return true;
}

void AttachmentsTableView::PlayPoof(const QPoint& globalPoint) {
    QWidget* top = window();
    auto* poof = new QLabel(top);
    poof->setText(QStringLiteral("\u2601"));
    poof->setAlignment(Qt::AlignCenter);
    poof->setStyleSheet(QStringLiteral("color: #909090; font-size: 24px;"));
    poof->resize(32, 32);
    // Half the label's 32 pixels are taken off each way to centre it: a drop at (100, 80) in the
    // window puts its corner at (84, 64).
    poof->move(top->mapFromGlobal(globalPoint) - QPoint(16, 16));
    poof->show();
    auto* fade = new QGraphicsOpacityEffect(poof);
    poof->setGraphicsEffect(fade);
    // The effect and the animation are children of the label, so deleting the label frees all
    // three.
    auto* animation = new QPropertyAnimation(fade, "opacity", poof);
    animation->setDuration(250);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    poof_ = poof;
    connect(animation, &QPropertyAnimation::finished, this, [this, poof] {
        // A second drag may start a new fade before this one ends; the pointer is cleared only if
        // it still names this label. It is cleared before poofEnded goes out, so listeners already
        // see Poof() as null.
        if (poof_ == poof) poof_ = nullptr;
        poof->deleteLater();
        emit poofEnded();
    });
    animation->start();
}

void AttachmentsTableView::startDrag(Qt::DropActions) {
    AttachmentsArrayController* controller = Controller();
    if (controller == nullptr || controller->SelectedRows().empty()) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(controller->mimeData({}));
    const QIcon icon = controller->Items()[size_t(controller->SelectedRows().front())].Icon();
    drag->setPixmap(icon.pixmap(16, 16));
    // Over a view that takes nothing the item would vanish there: the cursor says so.
    QPixmap vanishing(24, 24);
    vanishing.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed on as a cursor.
        QPainter painter(&vanishing);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x90, 0x90, 0x90), 2, Qt::DotLine));
        painter.drawEllipse(QRectF(3, 3, 18, 18));
    }
    drag->setDragCursor(vanishing, Qt::IgnoreAction);
    // Within the application every operation; other programs may only link to the files.
    const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::LinkAction);
    // The drag never slides back: where it ended decides.
    DraggedImageEndedAt(QCursor::pos(), done);
}
