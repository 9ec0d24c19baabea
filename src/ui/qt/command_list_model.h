// The command list's rows for the view: the one copy of the rows (with their selection
// as the list control keeps it), their columns, and what the view asks of a model.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <string>
#include <vector>

#include "app/row_list.h"

// A column's header as the list control keeps it.
class CListColumn {
public:
    explicit CListColumn(const QString& title) : m_title(title) {}
    QString text() const { return m_title; }

private:
    QString m_title;
};

class CCommandListModel : public QAbstractTableModel {
public:
    explicit CCommandListModel(QObject* parent) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const CListColumn* Column(int column) const;
    void InsertColumn(int column, const QString& title);
    // An index outside the list appends.
    int InsertRow(int index, const std::string& column0);
    void SetText(int row, int column, const std::string& text);
    void RemoveRows(int first, int end);
    // The rows of these runs go (sorted, disjoint, as a selection holds them).
    void RemoveRuns(const std::vector<CRowSelection::Run>& runs);

    // A burst of changes to an empty list (the file at start): the views hear of the
    // rows once, at the end, as one insertion.
    void BeginBurst();
    void EndBurst();

    CRowList& Rows() { return m_rows; }

private:
    bool Quiet() const { return m_burst; }

    CRowList m_rows;
    bool m_burst = false;
    std::vector<CListColumn> m_columns;
};
