// Rows of the command list held in memory, for hosts without a list control of their own.
#pragma once

#include <string>
#include <vector>

class CRowList {
public:
    struct Row {
        std::vector<std::string> cols;
        bool selected = false;
    };

    int Count() const { return (int)m_rows.size(); }
    void Insert(int index, const std::string& column0);
    void SetText(int row, int column, const std::string& text);
    std::string GetText(int row, int column) const;
    void Delete(int row);
    int NextSelected(int after) const;
    int SelectedCount() const;
    // Selects exactly these rows.
    void SelectOnly(const std::vector<int>& selected);

    std::vector<Row> m_rows;
};
