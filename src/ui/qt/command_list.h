// The command list as a list-view control in report view: rows of text columns addressed
// by index, a selection of several rows, and the list-view's extended styles. A table view
// over the model that holds the rows once; the selection is kept as a set beside them.
#pragma once

#include <QTableView>
#include <string>

#include "ui/qt/command_list_model.h"

class CCommandList : public QTableView {
    Q_OBJECT
public:
    // style: the control's Win32 style bits from the layout table.
    CCommandList(unsigned long style, QWidget* parent);

    void AddExtendedStyle(unsigned long style);
    unsigned long ExtendedStyle() const { return m_exStyle; }
    void InsertColumn(int column, const QString& title, int width);
    // An index past the end appends, as LVM_INSERTITEM does. The new row is not selected.
    void InsertRow(int index, const std::string& column0);
    void SetText(int row, int column, const std::string& text);
    const std::string& Cell(int row, int column) const;
    QString Text(int row, int column) const;
    // The rows as the list holds them (in a burst the view has not seen them yet).
    int Count() const { return m_model->Rows().Count(); }
    // Changes to an empty list between the two reach the view at once, at the end.
    void BeginBurst() { m_model->BeginBurst(); }
    void EndBurst() { m_model->EndBurst(); }
    void DeleteRow(int row);
    void DeleteSelected();
    bool IsRowSelected(int row) const;
    int NextSelected(int after) const;
    int SelectedCount() const;

    // As a table of items has them.
    int rowCount() const { return m_model->rowCount(); }
    int columnCount() const { return m_model->columnCount(); }
    QModelIndex item(int row, int column) const { return m_model->index(row, column); }
    QRect visualItemRect(const QModelIndex& index) const { return visualRect(index); }
    const CListColumn* horizontalHeaderItem(int column) const { return m_model->Column(column); }

signals:
    // A row that has just become selected: of the rows a change selects, the last one
    // (the one whose notification would come last, and so fill the fields).
    void rowSelected(int row);

private:
    void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

    CCommandListModel* m_model;
    unsigned long m_exStyle = 0;
};
