/*
 * Holds the test host's longer methods: a lookup of enabled state, column insertion, row selection
 * through CRowList, and the message box log with its hook.
 */
#include "support/test_host.h"

bool CTestHost::IsEnabled(int id) const
{
    // An id that was never passed to EnableItem counts as enabled.
    auto it = m_enabled.find(id);
    return it == m_enabled.end() ? true : it->second;
}

void CTestHost::ListInsertColumn(int column, const std::string& title, int width)
{
    // Any column index outside the current range appends at the right end.
    if (column < 0 || column > (int)m_columns.size())
        column = (int)m_columns.size();
    m_columns.insert(m_columns.begin() + column, {title, width});
}

void CTestHost::Select(std::set<int> rows)
{
    SelectOnly(std::vector<int>(rows.begin(), rows.end()));
}

void CTestHost::ShowMessage(const std::string& text, const std::string& title, MessageIcon icon)
{
    Box b{text, title, icon};
    // Logged before the hook runs, so a box raised inside the hook comes after this one.
    m_boxes.push_back(b);
    if (m_onBox)
        m_onBox(b);
}
