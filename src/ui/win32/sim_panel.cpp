#include "ui/win32/sim_panel.h"

#include <algorithm>
#include <commctrl.h>
#include <cstdio>
#include <vector>

#include "host/resource.h"
#include "dialog_layout.h"
#include "sim/sim_bench.h"
#include "sim/sim_panel_texts.h"
#include "sim/sim_panel_view.h"
#include "sim/sim_converter.h"
#include "sim/sim_reader.h"
#include "ui/win32/panel_window.h"
#include "ui/win32/shell_util.h"

namespace {

using namespace simpanel;

const UINT_PTR kPollTimer = 1;

} // namespace

CSimPanel::CSimPanel(HINSTANCE instance, CSimBench& bench) : CPanelWindow(instance), m_bench(bench) {}

CSimPanel::~CSimPanel()
{
    // The view's font outlives the view.
    Destroy();
    if (m_fixedFont)
        DeleteObject(m_fixedFont);
}

bool CSimPanel::ShowBeside(HWND dialog)
{
    if (!m_hWnd) {
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);

        if (!Create(CDialogTemplate(SimPanelLayout())))
            return false;
    }
    PlaceBeside(dialog);
    ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
    return true;
}

void CSimPanel::PlaceBeside(HWND dialog)
{
    PlaceBesideDialog(m_hWnd, dialog, false, nullptr);
}

INT_PTR CSimPanel::OnMessage(UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog();
        // The focus stays where it is: the main dialog takes it when it shows.
        return FALSE;
    case WM_COMMAND: OnCommand(LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case WM_TIMER:
        if (wParam == kPollTimer)
            Refresh();
        return TRUE;
    case WM_CLOSE:
        // The bench stays as it is; the panel only goes out of sight.
        ShowWindow(m_hWnd, SW_HIDE);
        return TRUE;
    case WM_DESTROY: KillTimer(m_hWnd, kPollTimer); return FALSE;
    }
    return FALSE;
}

void CSimPanel::OnInitDialog()
{
    SetProgramIcon();
    HWND card = Control(ID_CARD);
    for (const auto& c : kCards)
        SendMessageW(card, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(c.label).c_str()));
    HWND busyByte = Control(ID_BUSY_BYTE);
    for (const auto& b : kBusyBytes)
        SendMessageW(busyByte, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(b.label).c_str()));
    SendMessageW(Control(ID_BUSY_POLLS_SPIN), UDM_SETRANGE32, 0, kMaxBusyPolls);
    SendMessageW(Control(ID_BUSY_POLLS), EM_SETLIMITTEXT, 2, 0);

    // The dialog's point size in a fixed font, so that the hex columns line up.
    HDC dc = GetDC(m_hWnd);
    const int height = -MulDiv(SimPanelLayout().fontPoints, GetDeviceCaps(dc, LOGPIXELSY), 72);
    ReleaseDC(m_hWnd, dc);
    m_fixedFont = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"Courier New");
    if (m_fixedFont)
        SendMessageW(Control(ID_PARAMS), WM_SETFONT, reinterpret_cast<WPARAM>(m_fixedFont), FALSE);
    FitParamsView();

    Refresh();
    ::SetTimer(m_hWnd, kPollTimer, kPollMs, nullptr);
}

void CSimPanel::FitParamsView()
{
    HWND view = Control(ID_PARAMS);
    if (!view)
        return;
    unsigned char zeros[256] = {};
    std::wstring widest;
    for (const auto& r : kParamRows) {
        std::wstring row = Widen(ParamRowText(zeros, r));
        if (row.size() > widest.size())
            widest = row;
    }
    HDC dc = GetDC(view);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(view, WM_GETFONT, 0, 0)));
    SIZE size = {};
    GetTextExtentPoint32W(dc, widest.c_str(), (int)widest.size(), &size);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(view, dc);

    RECT rect;
    GetWindowRect(view, &rect);
    // As tall as the rows; wider where they need it.
    const int grow = std::max(0, (int)size.cx + 2 - (int)(rect.right - rect.left));
    const int lower = metrics.tmHeight * 3 + 2 - (rect.bottom - rect.top);
    if (!grow && !lower)
        return;
    std::vector<HWND> children;
    std::vector<PixelRect> rects;
    size_t viewIndex = 0;
    for (HWND child = GetWindow(m_hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT c;
        GetWindowRect(child, &c);
        MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&c), 2);
        if (child == view)
            viewIndex = rects.size();
        children.push_back(child);
        rects.push_back({(int)c.left, (int)c.top, (int)(c.right - c.left), (int)(c.bottom - c.top)});
    }
    const std::vector<PixelRect> before = rects;
    GrowControl(rects, viewIndex, grow, lower);
    for (size_t i = 0; i < children.size(); ++i) {
        const PixelRect& was = before[i];
        const PixelRect& r = rects[i];
        // Only what changes: a combo box's window is also the height of its open list.
        UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
        if (r.w == was.w && r.h == was.h)
            flags |= SWP_NOSIZE;
        if (r.x == was.x && r.y == was.y)
            flags |= SWP_NOMOVE;
        if ((flags & SWP_NOSIZE) && (flags & SWP_NOMOVE))
            continue;
        SetWindowPos(children[i], nullptr, r.x, r.y, r.w, r.h, flags);
    }
    RECT window;
    GetWindowRect(m_hWnd, &window);
    SetWindowPos(m_hWnd, nullptr, 0, 0, window.right - window.left + grow, window.bottom - window.top + lower,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CSimPanel::OnCommand(int id, int code)
{
    if (m_updating)
        return;
    // Everything runs on the dialog's thread, so a change lands between two ticks or
    // handlers, as plugging a real device does.
    switch (id) {
    case ID_READER_ATTACHED:
        if (code == BN_CLICKED) {
            m_bench.SetReaderAttached(IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED);
            Refresh();
        }
        break;
    case ID_CONVERTER_ATTACHED:
        if (code == BN_CLICKED) {
            m_bench.SetConverterAttached(IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED);
            Refresh();
        }
        break;
    case ID_CARD: {
        // A pick from the list, even the same kind again, lays a fresh card with a new
        // UID. The arrows on the closed list change it too; some versions of the control
        // tell that with both notifications, so a change to the kind there already is
        // none.
        HWND combo = Control(ID_CARD);
        const int index = (int)SendMessageW(combo, CB_GETCURSEL, 0, 0);
        if (index < 0 || index >= kCardCount)
            break;
        const bool pick = code == CBN_SELENDOK;
        const bool step = code == CBN_SELCHANGE && !SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) &&
                          kCards[index].kind != m_bench.Card();
        if (pick || step) {
            m_bench.SetCard(kCards[index].kind);
            Refresh();
        }
        break;
    }
    case ID_BUSY_POLLS:
        if (code == EN_CHANGE) {
            BOOL ok = FALSE;
            UINT polls = GetDlgItemInt(m_hWnd, id, &ok, FALSE);
            // Out of range it holds the nearest; the field shows that once it is left.
            if (ok)
                m_bench.SetBusyPolls(polls > (UINT)kMaxBusyPolls ? kMaxBusyPolls : (int)polls);
        }
        break;
    case ID_BUSY_BYTE: {
        // As the card's list: a pick, or the arrows on the closed list.
        HWND combo = Control(ID_BUSY_BYTE);
        const int index = (int)SendMessageW(combo, CB_GETCURSEL, 0, 0);
        if (index < 0 || index >= kBusyByteCount)
            break;
        const bool pick = code == CBN_SELENDOK;
        const bool step = code == CBN_SELCHANGE && !SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0);
        if ((pick || step) && kBusyBytes[index].byte != m_bench.ConverterBusyByte()) {
            m_bench.SetConverterBusyByte(kBusyBytes[index].byte);
            Refresh();
        }
        break;
    }
    case ID_SWAP_READER:
        if (code == BN_CLICKED) {
            m_bench.SwapReader();
            Refresh();
        }
        break;
    }
    // IDOK and IDCANCEL (Enter, Escape) end nothing here.
}

void CSimPanel::Refresh()
{
    if (!m_hWnd)
        return;
    const CSimReader& reader = *m_bench.Reader();
    // The bench may also change from elsewhere (a swap, a box's handler); the controls
    // follow it without acting again.
    m_updating = true;
    const bool attached[2] = {m_bench.ReaderAttached(), m_bench.ConverterAttached()};
    const int checks[2] = {ID_READER_ATTACHED, ID_CONVERTER_ATTACHED};
    for (int i = 0; i < 2; ++i) {
        const UINT state = attached[i] ? BST_CHECKED : BST_UNCHECKED;
        if (IsDlgButtonChecked(m_hWnd, checks[i]) != state)
            CheckDlgButton(m_hWnd, checks[i], state);
    }
    HWND combo = Control(ID_CARD);
    // Not under the operator's hand while the list is open.
    if (!SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0)) {
        for (int i = 0; i < kCardCount; ++i) {
            if (kCards[i].kind == m_bench.Card() && SendMessageW(combo, CB_GETCURSEL, 0, 0) != i)
                SendMessageW(combo, CB_SETCURSEL, (WPARAM)i, 0);
        }
    }
    HWND busyByte = Control(ID_BUSY_BYTE);
    if (!SendMessageW(busyByte, CB_GETDROPPEDSTATE, 0, 0)) {
        for (int i = 0; i < kBusyByteCount; ++i) {
            if (kBusyBytes[i].byte == m_bench.ConverterBusyByte() && SendMessageW(busyByte, CB_GETCURSEL, 0, 0) != i)
                SendMessageW(busyByte, CB_SETCURSEL, (WPARAM)i, 0);
        }
    }
    // Not under the operator's typing.
    HWND polls = Control(ID_BUSY_POLLS);
    if (GetFocus() != polls && WindowTextW(polls) != std::to_wstring(reader.m_busyPolls))
        SendMessageW(Control(ID_BUSY_POLLS_SPIN), UDM_SETPOS32, 0, reader.m_busyPolls);
    m_updating = false;

    SetControlText(ID_INDICATOR, Widen(IndicatorText(reader)));
    SetControlText(ID_SIGNAL, Widen(SignalText(reader)));
    SetControlText(ID_PARAMS, Widen(ParamRowsText(reader.m_params, "\r\n")));
    SetControlText(ID_READER_GID, Widen(GidText(reader.m_gid)));
    SetControlText(ID_CONVERTER_GID, Widen(GidText(m_bench.Converter()->m_gid)));
}
