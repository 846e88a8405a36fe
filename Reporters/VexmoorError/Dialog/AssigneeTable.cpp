/*
 * Presents a report's assignees as a Qt table and writes edits straight back into the report. No
 * rows are stored here: counts, names and check marks are read from the report at each call, so it
 * must stay alive while it is set, and a change made elsewhere needs ReloadData before attached
 * views show it. Edits come in through setData, which also picks a new primary assignee when the
 * old one is removed.
 */
#include "Reporters/VexmoorError/Dialog/AssigneeTable.h"

#include "Reporters/VexmoorError/Dialog/BundleSettings.h"
#include "Reporters/VexmoorError/Report/Report.h"

std::string PrimaryAssignment(const CReport& report) {
    const CKeyValuePair* pair = report.FieldPair(kFieldPrimaryAssignment);
    return pair != nullptr ? pair->value.c_str() : "";
}

const char* AssigneeTableDataSource::Identifier(int column) {
    // In the order of the Column enum, as are the titles in headerData; a reordered enum needs
    // both changed.
    static const char* const names[kColumnCount] = {"assignee", "primary", "delete"};
    return column >= 0 && column < kColumnCount ? names[column] : "";
}

void AssigneeTableDataSource::SetReport(CReport* report) {
    beginResetModel();
    report_ = report;
    endResetModel();
}

void AssigneeTableDataSource::ReloadData() {
    // A reset makes attached views read everything again, and they lose their selection with it.
    beginResetModel();
    endResetModel();
}

int AssigneeTableDataSource::rowCount(const QModelIndex& parent) const {
    // A flat table: cells have no children, so a valid parent has no rows. Without a report the
    // table is empty.
    return parent.isValid() || report_ == nullptr ? 0 : int(report_->UserAssignmentCount());
}

int AssigneeTableDataSource::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

// Checks neither the report nor the row; callers must have done so.
QString AssigneeTableDataSource::Item(int row) const {
    char item[512] = {};
    report_->UserAssignment(unsigned(row), item, sizeof item);
    return QString::fromUtf8(item);
}

bool AssigneeTableDataSource::IsPrimary(int row) const {
    // Case is ignored, so a primary value "ANNA" checks the row "anna".
    return Item(row).compare(QString::fromStdString(PrimaryAssignment(*report_)), Qt::CaseInsensitive) == 0;
}

QVariant AssigneeTableDataSource::data(const QModelIndex& index, int role) const {
    if (report_ == nullptr || !index.isValid() || index.row() >= rowCount()) return {};
    switch (index.column()) {
        case kAssignee:
            return role == Qt::DisplayRole ? QVariant(Item(index.row())) : QVariant();
        case kPrimary:
            return role == Qt::CheckStateRole ? QVariant(IsPrimary(index.row()) ? Qt::Checked : Qt::Unchecked)
                                              : QVariant();
        case kDelete:
            return role == Qt::DisplayRole ? QVariant(QStringLiteral("\u2715")) : QVariant();
        default:
            return {};
    }
}

QVariant AssigneeTableDataSource::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const titles[kColumnCount] = {"Assignee", "Primary", ""};
    return section >= 0 && section < kColumnCount ? QVariant(QString::fromLatin1(titles[section]))
                                                  : QVariant();
}

Qt::ItemFlags AssigneeTableDataSource::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Without this flag the views would show the box but not let it be toggled.
    if (index.column() == kPrimary) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool AssigneeTableDataSource::setData(const QModelIndex& index, const QVariant& value, int) {
    if (report_ == nullptr || !index.isValid() || index.row() >= rowCount()) return false;
    // The value is not looked at: unchecking the primary row sets the same item again, so a click
    // cannot leave the report without a primary one.
    if (index.column() == kPrimary) {
        report_->SetFieldValue(kFieldPrimaryAssignment, Item(index.row()).toUtf8().constData());
        ReloadData();
        return true;
    }
    if (index.column() == kDelete) {
        // The last row cannot be removed, so there is still a row 0 to promote below.
        if (rowCount() < 2 || value.toInt() == 0) return false;
        ReporterSystemLog("Object Value: %s", value.toString().toUtf8().constData());
        report_->RemoveUserAssignment(unsigned(index.row()));
        // With rows A and B and A primary, removing A moves B to row 0 and makes it primary;
        // removing B leaves the primary value alone.
        if (!report_->IsUserAssigned(PrimaryAssignment(*report_).c_str())) {
            char first[512] = {};
            report_->UserAssignment(0, first, sizeof first);
            report_->SetFieldValue(kFieldPrimaryAssignment, first);
        }
        ReloadData();
        return true;
    }
    return false;
}
