/*
 * Keeps rows of text and a set of selected row indices in step. The set is a sorted vector of runs
 * that neither overlap nor touch, with m_count as the number of rows they cover, and a binary
 * search finds the run where a lookup or edit starts. CRowList reaches it mostly through
 * Selection(), which first trims it to the current row count, so Insert and Erase shift the
 * selection before they change m_rows.
 */
#include "app/row_list.h"

#include <algorithm>
#include <iterator>

namespace {
const int kColumns = 4;
const std::string kNoText;
} // namespace

// ---- CRowSelection ----------------------------------------------------------------

std::vector<CRowSelection::Run>::iterator CRowSelection::RunEndingAfter(int row)
{
    // Compares with the last row of a run, second - 1: for runs [2,5) and [8,9), row 3 gives the
    // first and row 4 the second.
    return std::upper_bound(m_runs.begin(), m_runs.end(), row,
                            [](int r, const Run& run) { return r < run.second - 1; });
}

std::vector<CRowSelection::Run>::const_iterator CRowSelection::RunEndingAfter(int row) const
{
    return std::upper_bound(m_runs.begin(), m_runs.end(), row,
                            [](int r, const Run& run) { return r < run.second - 1; });
}

bool CRowSelection::Contains(int row) const
{
    // Passing row - 1 finds the first run whose last row is at or past row, so only its start is
    // left to check.
    auto it = RunEndingAfter(row - 1);
    return it != m_runs.end() && it->first <= row;
}

int CRowSelection::Next(int after) const
{
    int row = after < 0 ? 0 : after + 1;
    auto it = RunEndingAfter(row - 1);
    if (it == m_runs.end())
        return -1;
    // Inside a run the answer is row itself, in a gap the next start: with [2,5), Next(2) is 3 and
    // Next(-1) is 2.
    return std::max(row, it->first);
}

void CRowSelection::Add(int first, int end)
{
    if (first < 0)
        first = 0;
    if (first >= end)
        return;
    // Every run that touches [first, end) merges into one.
    auto from = RunEndingAfter(first - 2);
    // The search from first - 2 also catches a run that ends right at first: with [2,5), Add(5, 7)
    // yields [2,7) and m_count goes from 3 to 5.
    auto to = from;
    while (to != m_runs.end() && to->first <= end) {
        first = std::min(first, to->first);
        end = std::max(end, to->second);
        m_count -= to->second - to->first;
        ++to;
    }
    m_count += end - first;
    from = m_runs.erase(from, to);
    m_runs.insert(from, Run(first, end));
}

void CRowSelection::Remove(int first, int end)
{
    if (first < 0)
        first = 0;
    if (first >= end)
        return;
    auto it = RunEndingAfter(first - 1);
    std::vector<Run> pieces;
    auto to = it;
    // Overlapped runs leave the count whole and their surviving ends are added back below:
    // removing [4,6) from [2,10) takes off 8, then adds 2 and 4.
    while (to != m_runs.end() && to->first < end) {
        m_count -= to->second - to->first;
        if (to->first < first)
            pieces.push_back(Run(to->first, first));
        if (to->second > end)
            pieces.push_back(Run(end, to->second));
        ++to;
    }
    for (const Run& p : pieces)
        m_count += p.second - p.first;
    it = m_runs.erase(it, to);
    m_runs.insert(it, pieces.begin(), pieces.end());
}

void CRowSelection::Clear()
{
    m_runs.clear();
    m_count = 0;
}

void CRowSelection::Inserted(int row)
{
    auto it = RunEndingAfter(row - 1);
    if (it == m_runs.end())
        return;
    if (it->first < row) {
        // The new row splits the run it lands in.
        Run tail(row + 1, it->second + 1);
        // The tail is built first because this overwrites the old end: row 5 inserted in [2,8)
        // gives [2,5) and [6,9).
        it->second = row;
        it = m_runs.insert(it + 1, tail) + 1;
    }
    for (; it != m_runs.end(); ++it) {
        ++it->first;
        ++it->second;
    }
}

void CRowSelection::Erased(int first, int end)
{
    if (first >= end)
        return;
    Remove(first, end);
    const int n = end - first;
    // Nothing selected is left in [first, end), so this run starts at end or later and can move up
    // by n.
    auto it = RunEndingAfter(first - 1);
    for (auto at = it; at != m_runs.end(); ++at) {
        at->first -= n;
        at->second -= n;
    }
    // The runs on both sides of the gap may meet now.
    if (it != m_runs.begin() && it != m_runs.end() && (it - 1)->second == it->first) {
        (it - 1)->second = it->second;
        // Erasing [4,6) between [2,4) and [6,9) leaves [2,4) and [4,7), joined here as [2,7) with
        // the count unchanged.
        m_runs.erase(it);
    }
}

void CRowSelection::Limit(int count)
{
    if (!m_runs.empty() && m_runs.back().second > count)
        Remove(count, m_runs.back().second);
}

// ---- CRowList ---------------------------------------------------------------------

void CRowList::Insert(int index, const std::string& column0)
{
    if (index < 0 || index > (int)m_rows.size())
        index = (int)m_rows.size();
    Row r;
    r.cols.assign(kColumns, std::string());
    r.cols[0] = column0;
    Selection().Inserted(index);
    m_rows.insert(m_rows.begin() + index, std::move(r));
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
    return Text(row, column);
}

const std::string& CRowList::Text(int row, int column) const
{
    if (row < 0 || row >= (int)m_rows.size() || column < 0 || column >= (int)m_rows[row].cols.size())
        return kNoText;
    return m_rows[row].cols[column];
}

void CRowList::Delete(int row)
{
    if (row >= 0 && row < (int)m_rows.size())
        Erase(row, row + 1);
}

void CRowList::Erase(int first, int end)
{
    first = std::max(first, 0);
    end = std::min(end, (int)m_rows.size());
    if (first >= end)
        return;
    // With 5 rows and row 4 selected, erasing row 0 from m_rows first would trim the set to 4 rows
    // and lose that selection.
    Selection().Erased(first, end);
    m_rows.erase(m_rows.begin() + first, m_rows.begin() + end);
}

void CRowList::DeleteSelected()
{
    // This refers into the set itself, so Clear has to wait until the rows are moved.
    const std::vector<CRowSelection::Run>& runs = Selection().Runs();
    if (runs.empty())
        return;
    // Each kept row moves up once, past every selected run above it.
    auto out = m_rows.begin() + runs.front().first;
    // With 6 rows and runs [1,2) and [3,5), row 2 moves to 1 and row 5 to 2, then everything from
    // 3 goes.
    for (size_t i = 0; i < runs.size(); ++i) {
        auto keptFrom = m_rows.begin() + runs[i].second;
        auto keptTo = i + 1 < runs.size() ? m_rows.begin() + runs[i + 1].first : m_rows.end();
        out = std::move(keptFrom, keptTo, out);
    }
    m_rows.erase(out, m_rows.end());
    m_selection.Clear();
}

int CRowList::NextSelected(int after)
{
    return Selection().Next(after);
}

int CRowList::SelectedCount()
{
    return Selection().Count();
}

bool CRowList::IsSelected(int row)
{
    return Selection().Contains(row);
}

void CRowList::SetSelected(int first, int end, bool selected)
{
    end = std::min(end, (int)m_rows.size());
    if (selected)
        Selection().Add(first, end);
    else
        Selection().Remove(first, end);
}

void CRowList::SelectOnly(const std::vector<int>& selected)
{
    // Each index is range-checked below, so no trim is needed; a repeated index merges into its
    // run and counts once.
    m_selection.Clear();
    for (int i : selected)
        if (i >= 0 && i < (int)m_rows.size())
            m_selection.Add(i, i + 1);
}

CRowSelection& CRowList::Selection()
{
    // The rows are public (tests empty them by hand); the set never outlives them.
    m_selection.Limit((int)m_rows.size());
    return m_selection;
}
