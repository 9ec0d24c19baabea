#include "ui/qt/command_list_model.h"

#include <algorithm>
#include <utility>

namespace {

// Beyond this many stretches of selected rows one removal and one insertion of the rows
// below the first stretch cost less than a removal for each.
const size_t kMaxRemovalsOneByOne = 16;

} // namespace

int CCommandListModel::rowCount(const QModelIndex& parent) const
{
    // In a burst the views have seen no rows yet.
    return parent.isValid() || m_burst ? 0 : m_rows.Count();
}

int CCommandListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : (int)m_columns.size();
}

QVariant CCommandListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || m_burst)
        return QVariant();
    if (role == Qt::DisplayRole) {
        const std::string& text = m_rows.Text(index.row(), index.column());
        return QString::fromUtf8(text.data(), (qsizetype)text.size());
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return QVariant();
}

QVariant CCommandListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= (int)m_columns.size())
        return QVariant();
    if (role == Qt::DisplayRole)
        return m_columns[section].text();
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return QVariant();
}

Qt::ItemFlags CCommandListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

const CListColumn* CCommandListModel::Column(int column) const
{
    return column >= 0 && column < (int)m_columns.size() ? &m_columns[column] : nullptr;
}

void CCommandListModel::InsertColumn(int column, const QString& title)
{
    if (column < 0 || column > (int)m_columns.size())
        column = (int)m_columns.size();
    beginInsertColumns(QModelIndex(), column, column);
    m_columns.insert(m_columns.begin() + column, CListColumn(title));
    endInsertColumns();
}

int CCommandListModel::InsertRow(int index, const std::string& column0)
{
    if (index < 0 || index > m_rows.Count())
        index = m_rows.Count();
    if (Quiet()) {
        m_rows.Insert(index, column0);
        return index;
    }
    beginInsertRows(QModelIndex(), index, index);
    m_rows.Insert(index, column0);
    endInsertRows();
    return index;
}

void CCommandListModel::SetText(int row, int column, const std::string& text)
{
    if (row < 0 || row >= m_rows.Count() || column < 0 || column >= (int)m_columns.size())
        return;
    m_rows.SetText(row, column, text);
    if (Quiet())
        return;
    const QModelIndex at = index(row, column);
    emit dataChanged(at, at, {Qt::DisplayRole});
}

void CCommandListModel::RemoveRows(int first, int end)
{
    if (first < 0)
        first = 0;
    if (end > m_rows.Count())
        end = m_rows.Count();
    if (first >= end)
        return;
    if (Quiet()) {
        m_rows.Erase(first, end);
        return;
    }
    beginRemoveRows(QModelIndex(), first, end - 1);
    m_rows.Erase(first, end);
    endRemoveRows();
}

void CCommandListModel::BeginBurst()
{
    m_burst = m_rows.Count() == 0;
}

void CCommandListModel::EndBurst()
{
    if (!m_burst)
        return;
    const int count = m_rows.Count();
    m_burst = false;
    if (count == 0)
        return;
    // Back to the views' count of none for the announcement of them all.
    m_burst = true;
    beginInsertRows(QModelIndex(), 0, count - 1);
    m_burst = false;
    endInsertRows();
}

void CCommandListModel::RemoveRuns(const std::vector<CRowSelection::Run>& runs)
{
    if (runs.empty())
        return;
    if (runs.size() <= kMaxRemovalsOneByOne || Quiet()) {
        // From the bottom, so the runs above keep their indices.
        for (auto run = runs.rbegin(); run != runs.rend(); ++run)
            RemoveRows(run->first, run->second);
        return;
    }
    // Scattered rows: everything from the first run down goes at once, and the rows kept
    // among them come back in one piece. The view sees two changes in place of one for
    // each run, each of which would move every row below it.
    const int first = std::max(runs.front().first, 0);
    const int count = m_rows.Count();
    if (first >= count)
        return;
    std::vector<CRowList::Row> kept;
    beginRemoveRows(QModelIndex(), first, count - 1);
    size_t next = 0;
    for (int i = first; i < count; ++i) {
        while (next < runs.size() && runs[next].second <= i)
            ++next;
        if (next == runs.size() || i < runs[next].first)
            kept.push_back(std::move(m_rows.m_rows[i]));
    }
    m_rows.Erase(first, count);
    endRemoveRows();
    if (kept.empty())
        return;
    beginInsertRows(QModelIndex(), first, first + (int)kept.size() - 1);
    for (CRowList::Row& r : kept)
        m_rows.m_rows.push_back(std::move(r));
    endInsertRows();
}
