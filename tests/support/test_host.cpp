#include "support/test_host.h"

bool CTestHost::IsEnabled(int id) const
{
    auto it = m_enabled.find(id);
    return it == m_enabled.end() ? true : it->second;
}

void CTestHost::ListInsertColumn(int column, const std::string& title, int width)
{
    if (column < 0 || column > (int)m_columns.size())
        column = (int)m_columns.size();
    m_columns.insert(m_columns.begin() + column, {title, width});
}

void CTestHost::ListInsertRow(int index, const std::string& column0)
{
    if (index < 0 || index > (int)m_rows.size())
        index = (int)m_rows.size();
    Row r;
    r.cols.assign(4, std::string());
    r.cols[0] = column0;
    m_rows.insert(m_rows.begin() + index, r);
}

void CTestHost::ListSetText(int row, int column, const std::string& text)
{
    if (row < 0 || row >= (int)m_rows.size() || column < 0)
        return;
    if (column >= (int)m_rows[row].cols.size())
        m_rows[row].cols.resize(column + 1);
    m_rows[row].cols[column] = text;
}

std::string CTestHost::ListGetText(int row, int column)
{
    if (row < 0 || row >= (int)m_rows.size() || column < 0 || column >= (int)m_rows[row].cols.size())
        return std::string();
    return m_rows[row].cols[column];
}

void CTestHost::ListDeleteRow(int row)
{
    if (row >= 0 && row < (int)m_rows.size())
        m_rows.erase(m_rows.begin() + row);
}

int CTestHost::ListNextSelected(int after)
{
    for (int i = after + 1; i < (int)m_rows.size(); ++i)
        if (m_rows[i].selected)
            return i;
    return -1;
}

int CTestHost::ListSelectedCount()
{
    int n = 0;
    for (const Row& r : m_rows)
        n += r.selected ? 1 : 0;
    return n;
}

void CTestHost::Select(std::set<int> rows)
{
    for (int i = 0; i < (int)m_rows.size(); ++i)
        m_rows[i].selected = rows.count(i) != 0;
}

void CTestHost::ShowMessage(const std::string& text, const std::string& title, MessageIcon icon)
{
    Box b{text, title, icon};
    m_boxes.push_back(b);
    if (m_onBox)
        m_onBox(b);
}
