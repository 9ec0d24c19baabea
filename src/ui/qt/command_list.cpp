#include "ui/qt/command_list.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <algorithm>
#include <vector>

#include "dialog_layout.h"

CCommandList::CCommandList(unsigned long style, QWidget* parent)
    : QTableView(parent), m_model(new CCommandListModel(this))
{
    setModel(m_model);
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

void CCommandList::InsertColumn(int column, const QString& title, int width)
{
    if (column < 0 || column > columnCount())
        column = columnCount();
    m_model->InsertColumn(column, title);
    setColumnWidth(column, width);
}

void CCommandList::InsertRow(int index, const std::string& column0)
{
    CRowList& rows = m_model->Rows();
    const int at = m_model->InsertRow(index, column0);
    // A row put between two selected ones lands inside the view's selected range; it is
    // not selected, as in the list it is not.
    if (rows.IsSelected(at - 1) && rows.IsSelected(at + 1))
        selectionModel()->select(m_model->index(at, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

void CCommandList::SetText(int row, int column, const std::string& text)
{
    m_model->SetText(row, column, text);
}

const std::string& CCommandList::Cell(int row, int column) const
{
    return m_model->Rows().Text(row, column);
}

QString CCommandList::Text(int row, int column) const
{
    const std::string& text = Cell(row, column);
    return QString::fromUtf8(text.data(), (qsizetype)text.size());
}

void CCommandList::DeleteRow(int row)
{
    m_model->RemoveRows(row, row + 1);
}

void CCommandList::DeleteSelected()
{
    CRowList& rows = m_model->Rows();
    const std::vector<CRowSelection::Run> runs = rows.Selection().Runs();
    if (runs.empty())
        return;
    // Where the current row lands: on itself, or when it goes, on the row kept above it
    // (below it at the top), as the view moves it when rows are removed.
    int current = currentIndex().row();
    const int currentColumn = std::max(currentIndex().column(), 0);
    if (current >= 0) {
        int before = 0;
        bool deleted = false;
        for (const CRowSelection::Run& run : runs) {
            if (run.first > current)
                break;
            if (current < run.second) {
                deleted = true;
                before += current - run.first;
                break;
            }
            before += run.second - run.first;
        }
        current -= before;
        if (deleted && current > 0)
            --current;
    }
    const int scroll = verticalScrollBar()->value();
    // Nothing selected goes with the rows: the view's selection is emptied first, in one
    // change, so it has no ranges to move row by row.
    selectionModel()->clearSelection();
    m_model->RemoveRuns(runs);
    if (current >= 0 && current < rowCount())
        selectionModel()->setCurrentIndex(m_model->index(current, currentColumn), QItemSelectionModel::NoUpdate);
    verticalScrollBar()->setValue(std::min(scroll, verticalScrollBar()->maximum()));
}

bool CCommandList::IsRowSelected(int row) const
{
    return m_model->Rows().IsSelected(row);
}

int CCommandList::NextSelected(int after) const
{
    return m_model->Rows().NextSelected(after);
}

int CCommandList::SelectedCount() const
{
    return m_model->Rows().SelectedCount();
}

void CCommandList::OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // A row counts as selected by its first column, as the list control's item is.
    CRowList& rows = m_model->Rows();
    for (const QItemSelectionRange& range : deselected)
        if (range.left() == 0)
            rows.SetSelected(range.top(), range.bottom() + 1, false);
    int last = -1;
    for (const QItemSelectionRange& range : selected) {
        if (range.left() == 0) {
            rows.SetSelected(range.top(), range.bottom() + 1, true);
            last = std::max(last, range.bottom());
        }
    }
    // A handler may have changed the list meanwhile.
    if (last >= 0 && IsRowSelected(last))
        emit rowSelected(last);
}
