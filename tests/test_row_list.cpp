// The rows behind every list control and their selection, against a plain model of one flag
// per row under a long seeded run of the operations the shells and the core use.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/row_list.h"

namespace {

// Every random step makes the same change to a CRowList and to the two parallel vectors here, then
// compares them through the list's own queries. A row and its flag share one index, so each change
// to the model has to touch both vectors. Two shorter tests use fixed rows: one deletes a
// scattered selection, the other empties the row storage directly, behind the list's methods.
struct Model {
    std::vector<std::string> rows;
    std::vector<bool> selected;
};

// A failed ASSERT only leaves this function, so the caller has to ask HasFatalFailure() before it
// goes on.
void Expect(CRowList& list, const Model& m, int step)
{
    ASSERT_EQ((int)m.rows.size(), list.Count()) << "step " << step;
    int count = 0;
    std::vector<int> walk;
    for (int i = 0; i < (int)m.rows.size(); ++i) {
        ASSERT_EQ(m.rows[i], list.GetText(i, 0)) << "step " << step << " row " << i;
        ASSERT_EQ(m.selected[i], list.IsSelected(i)) << "step " << step << " row " << i;
        if (m.selected[i]) {
            ++count;
            walk.push_back(i);
        }
    }
    ASSERT_EQ(count, list.SelectedCount()) << "step " << step;
    std::vector<int> got;
    // Row -1 starts the walk before row 0, and a negative answer ends it.
    for (int r = list.NextSelected(-1); r >= 0; r = list.NextSelected(r))
        got.push_back(r);
    ASSERT_EQ(walk, got) << "step " << step;
    // Runs are sorted, disjoint and never touch: one run for each stretch of selected rows.
    const auto& runs = list.Selection().Runs();
    for (size_t i = 0; i < runs.size(); ++i) {
        ASSERT_LT(runs[i].first, runs[i].second) << "step " << step;
        if (i > 0) {
            // A run is half-open, so row 4 alone is 4 to 5. Runs 1 to 3 and 3 to 5 would fail here
            // (3 < 3), since they must be the single run 1 to 5.
            ASSERT_LT(runs[i - 1].second, runs[i].first) << "step " << step;
        }
    }
}

TEST(RowList, SelectionFollowsTheRowsThroughEveryOperation)
{
    std::mt19937 rng(20240501);
    CRowList list;
    Model m;
    // Gives every inserted row its own text, so a row in the wrong place can't pass for another.
    int next = 0;
    // Gives 0 to n - 1, and 0 for an empty range, which also avoids a modulo by zero.
    auto pick = [&](int n) { return n <= 0 ? 0 : (int)(rng() % (unsigned)n); };
    for (int step = 0; step < 20000; ++step) {
        const int n = (int)m.rows.size();
        switch (rng() % 8) {
        case 0:
        case 1: { // insert, now and then past the end
            // pick(n + 1) can give n, a plain append. With 3 rows the other branch asks for row 8,
            // which must land at row 3 as well.
            int at = rng() % 10 == 0 ? n + 5 : pick(n + 1);
            std::string text = std::to_string(next++);
            list.Insert(at, text);
            if (at > n)
                at = n;
            m.rows.insert(m.rows.begin() + at, text);
            // The new row is unselected even inside a selected stretch: an insert at 3 splits run
            // 2 to 5 into 2 to 3 and 4 to 6.
            m.selected.insert(m.selected.begin() + at, false);
            break;
        }
        case 2:
        case 3: { // select or deselect a stretch
            // The stretch may be empty, and may reach up to five rows past the end; the part past
            // the end must have no effect.
            int first = pick(n + 1), end = first + pick(6);
            bool on = rng() % 3 != 0;
            list.SetSelected(first, end, on);
            for (int i = first; i < end && i < n; ++i)
                m.selected[i] = on;
            break;
        }
        case 4: { // delete one row
            if (n == 0)
                break;
            int row = pick(n);
            list.Delete(row);
            m.rows.erase(m.rows.begin() + row);
            m.selected.erase(m.selected.begin() + row);
            break;
        }
        case 5: { // erase a stretch
            int first = pick(n + 1), end = first + pick(4);
            list.Erase(first, end);
            // With 4 rows, first 4 and end 7 become an empty erase at 4. first never exceeds n, so
            // the model's range stays valid.
            if (end > n)
                end = n;
            m.rows.erase(m.rows.begin() + first, m.rows.begin() + end);
            m.selected.erase(m.selected.begin() + first, m.selected.begin() + end);
            break;
        }
        case 6: { // delete the selection, now and then
            // Seven times in eight nothing happens, so selections live long enough for the other
            // operations to move them.
            if (rng() % 8)
                break;
            list.DeleteSelected();
            Model kept;
            for (int i = 0; i < n; ++i) {
                if (!m.selected[i]) {
                    kept.rows.push_back(m.rows[i]);
                    kept.selected.push_back(false);
                }
            }
            m = kept;
            break;
        }
        case 7: { // select exactly a few rows, out of order and twice
            std::vector<int> rows;
            // One to four picks from -1 to n: with 5 rows, -1 and 5 are both possible and must be
            // ignored.
            for (int k = pick(4); k >= 0; --k)
                rows.push_back(pick(n + 2) - 1);
            if (!rows.empty())
                rows.push_back(rows.front());
            list.SelectOnly(rows);
            m.selected.assign(n, false);
            for (int r : rows)
                if (r >= 0 && r < n)
                    m.selected[r] = true;
            break;
        }
        }
        Expect(list, m, step);
        if (HasFatalFailure())
            return;
    }
}

TEST(RowList, DeletingTheSelectionKeepsTheOtherRowsInOrder)
{
    CRowList list;
    for (int i = 0; i < 10; ++i)
        list.Insert(i, std::to_string(i));
    // Three separate stretches: once rows 0 and 1 are gone, old row 4 sits at 2, so the deletion
    // has to allow for the shift.
    list.SelectOnly({0, 1, 4, 5, 6, 9});
    list.DeleteSelected();
    std::vector<std::string> left;
    for (int i = 0; i < list.Count(); ++i)
        left.push_back(list.GetText(i, 0));
    EXPECT_EQ((std::vector<std::string>{"2", "3", "7", "8"}), left);
    EXPECT_EQ(0, list.SelectedCount());
    EXPECT_EQ(-1, list.NextSelected(-1));
}

TEST(RowList, RowsEmptiedByHandTakeTheSelectionWithThem)
{
    CRowList list;
    for (int i = 0; i < 4; ++i)
        list.Insert(i, "x");
    list.SelectOnly({1, 3});
    // No method of the list runs here, so the queries below must notice by themselves that the
    // selected rows are gone.
    list.m_rows.clear();
    EXPECT_EQ(0, list.SelectedCount());
    EXPECT_EQ(-1, list.NextSelected(-1));
    list.Insert(0, "y");
    EXPECT_FALSE(list.IsSelected(0));
}

} // namespace
