// The issue dialog's assignee table over the report's Assignments list: a row per item, the primary
// one checked, and a delete cell that removes its row while at least two are left.
#pragma once

#include <QAbstractTableModel>

class CReport;

class AssigneeTableDataSource : public QAbstractTableModel {
public:
    enum Column { kAssignee, kPrimary, kDelete, kColumnCount };
    // "assignee", "primary", "delete".
    static const char* Identifier(int column);

    explicit AssigneeTableDataSource(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void SetReport(CReport* report);
    void ReloadData();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // "primary": the row's item becomes PrimaryAssignment. "delete": a value that is no 0 removes
    // the row when two or more are left. Other columns take nothing.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    QString Item(int row) const;
    bool IsPrimary(int row) const;
    CReport* report_ = nullptr;
};

// The PrimaryAssignment value, empty when there is none.
std::string PrimaryAssignment(const CReport& report);
