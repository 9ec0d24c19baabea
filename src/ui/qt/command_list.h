// The command list as a list-view control in report view: rows of text columns addressed
// by index, a selection of several rows, and the list-view's extended styles.
#pragma once

#include <QTableWidget>
#include <string>

class CCommandList : public QTableWidget {
    Q_OBJECT
public:
    // style: the control's Win32 style bits from the layout table.
    CCommandList(unsigned long style, QWidget* parent);

    void AddExtendedStyle(unsigned long style);
    unsigned long ExtendedStyle() const { return m_exStyle; }
    void InsertColumn(int column, const QString& title, int width);
    // An index past the end appends, as LVM_INSERTITEM does.
    void InsertRow(int index, const QString& column0);
    void SetText(int row, int column, const QString& text);
    QString Text(int row, int column) const;
    void DeleteRow(int row);
    bool IsRowSelected(int row) const;
    int NextSelected(int after) const;
    int SelectedCount() const;

signals:
    // A row that has just become selected, one signal per row in ascending order.
    void rowSelected(int row);

private:
    void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    QTableWidgetItem* NewItem(const QString& text) const;

    unsigned long m_exStyle = 0;
};
