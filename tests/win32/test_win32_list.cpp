// The Win32 dialog's command list: a list view that holds no rows (LVS_OWNERDATA) over
// the rows the shell keeps once. The real dialog runs under Wine on a virtual display; the
// operator's clicks and keys go to the list's window procedure, and the control and the
// rows must agree on the selection, the focus and every text afterwards.
#include "platform/hidtypes.h" // <windows.h> first

#include <commctrl.h>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/resource.h"
#include "sim/sim_bench.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "ui/win32/hidbench_window.h"
#include "ui/win32/shell_util.h"

namespace {

// Rows numbered 10, 20, 30, ...
std::string Ini(int rows)
{
    std::string text;
    for (int i = 0; i < rows; ++i) {
        const std::string n = std::to_string((i + 1) * 10);
        text += "[" + std::to_string(i) + "]\r\nnum=" + n + "\r\nname=r" + n + "\r\ndata=01 02\r\nbAutoGetLen=0\r\n";
    }
    return text;
}

std::function<void(HWND)> g_body;

void CALLBACK RunBody(HWND dialog, UINT, UINT_PTR id, DWORD)
{
    KillTimer(dialog, id);
    std::function<void(HWND)> body;
    body.swap(g_body);
    body(dialog);
    EndDialog(dialog, IDCANCEL);
}

class Win32List : public ::testing::Test {
protected:
    // Loads `rows` rows, shows the dialog and runs `body` once it is up.
    void Run(int rows, std::function<void(HWND dialog, HWND list)> body)
    {
        m_dir.Write("data.ini", Ini(rows));
        SimBenchOptions options;
        CSimBench bench(options);
        CFakeClock clock;
        CHidBenchWindow window(GetModuleHandleW(nullptr), bench.Bus(), clock, m_dir.Path("data.ini"));
        m_window = &window;
        g_body = [body](HWND dialog) { body(dialog, GetDlgItem(dialog, IDC_LIST)); };
        window.SetOnInit([](HWND dialog) { SetTimer(dialog, 1, USER_TIMER_MINIMUM, RunBody); });
        ASSERT_EQ(IDCANCEL, window.DoModal());
        m_window = nullptr;
    }

    std::vector<int> ControlSelection(HWND list)
    {
        std::vector<int> rows;
        for (int i = -1; (i = (int)SendMessageW(list, LVM_GETNEXTITEM, (WPARAM)i, MAKELPARAM(LVNI_SELECTED, 0))) >= 0;)
            rows.push_back(i);
        EXPECT_EQ((int)rows.size(), (int)SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0));
        return rows;
    }
    // The selection as the core sees it through the host interface.
    std::vector<int> CoreSelection()
    {
        std::vector<int> rows;
        for (int i = -1; (i = m_window->ListNextSelected(i)) >= 0;)
            rows.push_back(i);
        EXPECT_EQ((int)rows.size(), m_window->ListSelectedCount());
        return rows;
    }
    static int Focused(HWND list)
    {
        return (int)SendMessageW(list, LVM_GETNEXTITEM, (WPARAM)-1, MAKELPARAM(LVNI_FOCUSED, 0));
    }
    // What the control shows in a cell: it asks the shell for it.
    static std::string Shown(HWND list, int row, int column)
    {
        wchar_t buffer[260] = {};
        LVITEMW item = {};
        item.iSubItem = column;
        item.pszText = buffer;
        item.cchTextMax = 260;
        SendMessageW(list, LVM_GETITEMTEXTW, (WPARAM)row, reinterpret_cast<LPARAM>(&item));
        return Narrow(buffer);
    }
    // The numbers the control shows, top to bottom, checked against the rows' texts.
    std::vector<int> ShownNumbers(HWND list)
    {
        const int count = (int)SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
        EXPECT_EQ(m_window->ListCount(), count);
        std::vector<int> numbers;
        for (int row = 0; row < count; ++row) {
            for (int column = 0; column < 4; ++column)
                EXPECT_EQ(m_window->ListGetText(row, column), Shown(list, row, column)) << row << " " << column;
            numbers.push_back(atoi(Shown(list, row, 0).c_str()));
        }
        return numbers;
    }

    static void Click(HWND list, int row, WPARAM keys = 0)
    {
        SendMessageW(list, LVM_ENSUREVISIBLE, (WPARAM)row, FALSE);
        RECT rect = {};
        rect.left = LVIR_BOUNDS;
        SendMessageW(list, LVM_GETITEMRECT, (WPARAM)row, reinterpret_cast<LPARAM>(&rect));
        const LPARAM at = MAKELPARAM(rect.left + 10, (rect.top + rect.bottom) / 2);
        SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON | keys, at);
        SendMessageW(list, WM_LBUTTONUP, keys, at);
    }
    static void ShiftKey(HWND list, WPARAM key)
    {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_SHIFT] = keys[VK_LSHIFT] = 0x80;
        SetKeyboardState(keys);
        SendMessageW(list, WM_KEYDOWN, key, 1);
        SendMessageW(list, WM_KEYUP, key, 0xC0000001);
        keys[VK_SHIFT] = keys[VK_LSHIFT] = 0;
        SetKeyboardState(keys);
    }
    static void Add(HWND dialog, const wchar_t* number)
    {
        SetDlgItemTextW(dialog, IDC_EDIT_NUMBER, number);
        SetDlgItemTextW(dialog, IDC_EDIT_NAME, L"added");
        SetDlgItemTextW(dialog, IDC_EDIT_DATA, L"01 02");
        Command(dialog, IDC_ADD);
    }
    static void Command(HWND dialog, int id)
    {
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    }
    // Whether the control draws again: a row in view that it is told to redraw makes it
    // invalid.
    static bool Draws(HWND list)
    {
        UpdateWindow(list);
        const WPARAM top = (WPARAM)SendMessageW(list, LVM_GETTOPINDEX, 0, 0);
        SendMessageW(list, LVM_REDRAWITEMS, top, top);
        RECT rect;
        return GetUpdateRect(list, &rect, FALSE) != FALSE;
    }

    CTempDir m_dir;
    CHidBenchWindow* m_window = nullptr;
};

TEST_F(Win32List, SelectionAndFocusStayOnTheirRowsAsRowsComeAndGo)
{
    Run(10, [this](HWND dialog, HWND list) {
        Click(list, 2);
        Click(list, 5, MK_CONTROL);
        EXPECT_EQ((std::vector<int>{2, 5}), ControlSelection(list));
        EXPECT_EQ((std::vector<int>{2, 5}), CoreSelection());
        EXPECT_EQ(5, Focused(list));

        // Number 5 goes in at the top: the selected rows and the focus move down with it.
        Add(dialog, L"5");
        EXPECT_EQ((std::vector<int>{3, 6}), ControlSelection(list));
        EXPECT_EQ((std::vector<int>{3, 6}), CoreSelection());
        EXPECT_EQ(6, Focused(list));
        EXPECT_EQ((std::vector<int>{5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}), ShownNumbers(list));

        // Gone, the focused row leaves the focus to the next one, as the control does.
        Command(dialog, IDC_DELETE);
        EXPECT_EQ(std::vector<int>{}, ControlSelection(list));
        EXPECT_EQ(std::vector<int>{}, CoreSelection());
        EXPECT_EQ((std::vector<int>{5, 10, 20, 40, 50, 70, 80, 90, 100}), ShownNumbers(list));
        EXPECT_EQ(5, Focused(list));

        // A number past the last row: appended.
        Add(dialog, L"110");
        EXPECT_EQ((std::vector<int>{5, 10, 20, 40, 50, 70, 80, 90, 100, 110}), ShownNumbers(list));
    });
}

TEST_F(Win32List, ARangeOfManyRowsReachesTheRowsAndTheControlDrawsAgain)
{
    Run(300, [this](HWND dialog, HWND list) {
        Click(list, 0);
        ShiftKey(list, VK_END);
        EXPECT_EQ(300u, ControlSelection(list).size());
        EXPECT_EQ(300u, CoreSelection().size());
        EXPECT_TRUE(Draws(list));

        // A plain click deselects the other 299.
        Click(list, 10);
        EXPECT_EQ(std::vector<int>{10}, ControlSelection(list));
        EXPECT_EQ(std::vector<int>{10}, CoreSelection());
        EXPECT_TRUE(Draws(list));

        Click(list, 200, MK_SHIFT);
        std::vector<int> range;
        for (int row = 10; row <= 200; ++row)
            range.push_back(row);
        EXPECT_EQ(range, ControlSelection(list));
        EXPECT_EQ(range, CoreSelection());
        EXPECT_TRUE(Draws(list));

        // A row above the whole range moves all of it.
        Add(dialog, L"1");
        for (int& row : range)
            ++row;
        EXPECT_EQ(range, ControlSelection(list));
        EXPECT_EQ(range, CoreSelection());
        EXPECT_TRUE(Draws(list));

        Command(dialog, IDC_DELETE);
        std::vector<int> left = {1};
        for (int n = 10; n <= 3000; n += 10)
            if (n < 110 || n > 2010)
                left.push_back(n);
        EXPECT_EQ(left, ShownNumbers(list));
        EXPECT_EQ(std::vector<int>{}, ControlSelection(list));
        EXPECT_EQ(std::vector<int>{}, CoreSelection());
    });
}

TEST_F(Win32List, TypingANumberSelectsItsRow)
{
    Run(10, [this](HWND dialog, HWND list) {
        SetFocus(list);
        SendMessageW(list, WM_CHAR, L'7', 1);
        EXPECT_EQ(std::vector<int>{6}, ControlSelection(list));
        EXPECT_EQ(std::vector<int>{6}, CoreSelection());
        // The selected row reaches the fields below the list.
        wchar_t number[16] = {};
        GetDlgItemTextW(dialog, IDC_EDIT_NUMBER, number, 16);
        EXPECT_STREQ(L"70", number);
    });
}

} // namespace
