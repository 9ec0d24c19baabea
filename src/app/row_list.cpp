#include "app/row_list.h"

namespace {
const int kColumns = 4;
}

void CRowList::Insert(int index, const std::string& column0)
{
    if (index < 0 || index > (int)m_rows.size())
        index = (int)m_rows.size();
    Row r;
    r.cols.assign(kColumns, std::string());
    r.cols[0] = column0;
    m_rows.insert(m_rows.begin() + index, r);
}

void CRowList::SetText(int row, int column, const std::string& text)
{
    if (row < 0 || row >= (int)m_rows.size() || column < 0)
        return;
    if (column >= (int)m_rows[row].cols.size())
        m_rows[row].cols.resize(column + 1);
    m_rows[row].cols[column] = text;
}

std::string CRowList::GetText(int row, int column) const
{
    if (row < 0 || row >= (int)m_rows.size() || column < 0 || column >= (int)m_rows[row].cols.size())
        return std::string();
    return m_rows[row].cols[column];
}

void CRowList::Delete(int row)
{
    if (row >= 0 && row < (int)m_rows.size())
        m_rows.erase(m_rows.begin() + row);
}

int CRowList::NextSelected(int after) const
{
    for (int i = after + 1; i < (int)m_rows.size(); ++i)
        if (m_rows[i].selected)
            return i;
    return -1;
}

int CRowList::SelectedCount() const
{
    int n = 0;
    for (const Row& r : m_rows)
        n += r.selected ? 1 : 0;
    return n;
}

void CRowList::SelectOnly(const std::vector<int>& selected)
{
    for (Row& r : m_rows)
        r.selected = false;
    for (int i : selected)
        if (i >= 0 && i < (int)m_rows.size())
            m_rows[i].selected = true;
}
