// Rows of the command list held in memory, with the set of selected rows: the store behind
// every list control of ours (the window shells show it through a view, the command line
// and the tests use it as it is).
#pragma once

#include <string>
#include <utility>
#include <vector>

// Selected row indices as sorted, disjoint runs, so that counting them and walking to the
// next one cost in proportion to the selection, not to the list.
class CRowSelection {
public:
    typedef std::pair<int, int> Run; // [first, end)

    int Count() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    bool Contains(int row) const;
    // The first selected row after `after` (-1 starts at the top), or -1.
    int Next(int after) const;
    void Add(int first, int end);
    void Remove(int first, int end);
    void Clear();
    // A row was inserted at `row` (not selected) or erased there: the rows below move.
    void Inserted(int row);
    void Erased(int first, int end);
    // Drops whatever lies at `count` or below: the rows were cut from under the set.
    void Limit(int count);
    const std::vector<Run>& Runs() const { return m_runs; }

private:
    // The first run that ends after `row`.
    std::vector<Run>::iterator RunEndingAfter(int row);
    std::vector<Run>::const_iterator RunEndingAfter(int row) const;

    std::vector<Run> m_runs;
    int m_count = 0;
};

class CRowList {
public:
    struct Row {
        std::vector<std::string> cols;
    };

    int Count() const { return (int)m_rows.size(); }
    // An index outside the list appends, as LVM_INSERTITEM does.
    void Insert(int index, const std::string& column0);
    void SetText(int row, int column, const std::string& text);
    std::string GetText(int row, int column) const;
    // The cell's text without a copy; empty for a cell that is not there.
    const std::string& Text(int row, int column) const;
    void Delete(int row);
    // Rows [first, end) go.
    void Erase(int first, int end);
    // Every selected row goes, in one pass.
    void DeleteSelected();

    int NextSelected(int after);
    int SelectedCount();
    bool IsSelected(int row);
    void SetSelected(int first, int end, bool selected);
    // Selects exactly these rows.
    void SelectOnly(const std::vector<int>& selected);
    CRowSelection& Selection();

    std::vector<Row> m_rows;

private:
    CRowSelection m_selection;
};
