#include "ui/qt/command_list.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <set>

#include "dialog_layout.h"

CCommandList::CCommandList(unsigned long style, QWidget* parent) : QTableWidget(parent)
{
    verticalHeader()->hide();
    setSelectionBehavior(SelectRows);
    setSelectionMode((style & HB_LVS_SINGLESEL) ? SingleSelection : ExtendedSelection);
    setEditTriggers(NoEditTriggers);
    setSortingEnabled(false);
    setWordWrap(false);
    setShowGrid(false);
    // Tab leaves the list for the next control, as in a dialog.
    setTabKeyNavigation(false);
    horizontalHeader()->setSectionsClickable(!(style & HB_LVS_NOSORTHEADER));
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setSectionsMovable(false);
    // Report rows are one text line high.
    int rowHeight = fontMetrics().height() + 4;
    verticalHeader()->setMinimumSectionSize(rowHeight);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    if (!(style & HB_WS_BORDER))
        setFrameShape(QFrame::NoFrame);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &CCommandList::OnSelectionChanged);
}

void CCommandList::AddExtendedStyle(unsigned long style)
{
    m_exStyle |= style;
    setShowGrid((m_exStyle & HB_LVS_EX_GRIDLINES) != 0);
    // Columns keep their indices when the operator drags a header elsewhere.
    horizontalHeader()->setSectionsMovable((m_exStyle & HB_LVS_EX_HEADERDRAGDROP) != 0);
}

QTableWidgetItem* CCommandList::NewItem(const QString& text) const
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return item;
}

void CCommandList::InsertColumn(int column, const QString& title, int width)
{
    if (column < 0 || column > columnCount())
        column = columnCount();
    insertColumn(column);
    auto* header = new QTableWidgetItem(title);
    header->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setHorizontalHeaderItem(column, header);
    setColumnWidth(column, width);
    for (int row = 0; row < rowCount(); ++row)
        setItem(row, column, NewItem(QString()));
}

void CCommandList::InsertRow(int index, const QString& column0)
{
    if (index < 0 || index > rowCount())
        index = rowCount();
    insertRow(index);
    for (int column = 0; column < columnCount(); ++column)
        setItem(index, column, NewItem(column == 0 ? column0 : QString()));
}

void CCommandList::SetText(int row, int column, const QString& text)
{
    if (QTableWidgetItem* it = item(row, column))
        it->setText(text);
}

QString CCommandList::Text(int row, int column) const
{
    const QTableWidgetItem* it = item(row, column);
    return it ? it->text() : QString();
}

void CCommandList::DeleteRow(int row)
{
    if (row >= 0 && row < rowCount())
        removeRow(row);
}

bool CCommandList::IsRowSelected(int row) const
{
    return row >= 0 && row < rowCount() && selectionModel()->isSelected(model()->index(row, 0));
}

int CCommandList::NextSelected(int after) const
{
    for (int row = after < 0 ? 0 : after + 1; row < rowCount(); ++row) {
        if (IsRowSelected(row))
            return row;
    }
    return -1;
}

int CCommandList::SelectedCount() const
{
    int count = 0;
    for (int row = 0; row < rowCount(); ++row)
        count += IsRowSelected(row) ? 1 : 0;
    return count;
}

void CCommandList::OnSelectionChanged(const QItemSelection& selected, const QItemSelection&)
{
    std::set<int> rows;
    for (const QModelIndex& index : selected.indexes())
        rows.insert(index.row());
    for (int row : rows) {
        // A handler may have changed the list meanwhile.
        if (IsRowSelected(row))
            emit rowSelected(row);
    }
}
