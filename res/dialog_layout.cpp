/*
 * Holds the dialog templates as constant tables and does the arithmetic that places their controls
 * on screen. Style sets composed per kind of control feed the control arrays, and each dialog
 * header points at its array and carries its length. Layout runs in one direction: font metrics
 * give the base units, these turn dialog units into pixel rectangles, and GrowControl may then
 * adjust the finished rectangles. The tables are never written to, so a caller works on rectangles
 * of its own.
 */
#include "dialog_layout.h"

#include "host/resource.h"
#include "host/texts.h"

#ifdef _WIN32
// Our names must carry the values the system gives them.
#include <windows.h>
#include <commctrl.h>
// A differing value stops the Windows build here instead of giving a control the wrong look at run
// time. Two pairs share a bit, HB_WS_GROUP with HB_WS_MINIMIZEBOX and HB_WS_TABSTOP with
// HB_WS_MAXIMIZEBOX, so the meaning depends on whether the window is a control or top-level.
static_assert(HB_WS_POPUP == WS_POPUP && HB_WS_CHILD == WS_CHILD && HB_WS_VISIBLE == WS_VISIBLE &&
                  HB_WS_DISABLED == WS_DISABLED && HB_WS_CAPTION == WS_CAPTION && HB_WS_BORDER == WS_BORDER &&
                  HB_WS_VSCROLL == WS_VSCROLL && HB_WS_HSCROLL == WS_HSCROLL && HB_WS_SYSMENU == WS_SYSMENU &&
                  HB_WS_GROUP == WS_GROUP && HB_WS_TABSTOP == WS_TABSTOP && HB_WS_MINIMIZEBOX == WS_MINIMIZEBOX &&
                  HB_WS_MAXIMIZEBOX == WS_MAXIMIZEBOX,
              "window styles");
static_assert(HB_WS_EX_DLGMODALFRAME == WS_EX_DLGMODALFRAME && HB_WS_EX_CLIENTEDGE == WS_EX_CLIENTEDGE &&
                  HB_WS_EX_APPWINDOW == WS_EX_APPWINDOW && HB_DS_SETFONT == DS_SETFONT &&
                  HB_DS_MODALFRAME == DS_MODALFRAME,
              "extended and dialog styles");
static_assert(HB_ES_MULTILINE == ES_MULTILINE && HB_ES_AUTOVSCROLL == ES_AUTOVSCROLL &&
                  HB_ES_AUTOHSCROLL == ES_AUTOHSCROLL && HB_ES_READONLY == ES_READONLY &&
                  HB_ES_WANTRETURN == ES_WANTRETURN && HB_ES_NUMBER == ES_NUMBER,
              "edit styles");
static_assert(HB_BS_DEFPUSHBUTTON == BS_DEFPUSHBUTTON && HB_BS_AUTOCHECKBOX == BS_AUTOCHECKBOX &&
                  HB_BS_GROUPBOX == BS_GROUPBOX && HB_BS_AUTORADIOBUTTON == BS_AUTORADIOBUTTON &&
                  HB_SS_ICON == SS_ICON && HB_SS_NOPREFIX == SS_NOPREFIX,
              "button and static styles");
static_assert(HB_LVS_REPORT == LVS_REPORT && HB_LVS_SINGLESEL == LVS_SINGLESEL &&
                  HB_LVS_SHOWSELALWAYS == LVS_SHOWSELALWAYS && HB_LVS_SORTASCENDING == LVS_SORTASCENDING &&
                  HB_LVS_SORTDESCENDING == LVS_SORTDESCENDING && HB_LVS_OWNERDATA == LVS_OWNERDATA &&
                  HB_LVS_NOSORTHEADER == LVS_NOSORTHEADER && HB_LVS_EX_GRIDLINES == LVS_EX_GRIDLINES &&
                  HB_LVS_EX_HEADERDRAGDROP == LVS_EX_HEADERDRAGDROP && HB_LVS_EX_FULLROWSELECT == LVS_EX_FULLROWSELECT,
              "list-view styles");
static_assert(HB_CBS_DROPDOWNLIST == CBS_DROPDOWNLIST && HB_UDS_SETBUDDYINT == UDS_SETBUDDYINT &&
                  HB_UDS_ALIGNRIGHT == UDS_ALIGNRIGHT && HB_UDS_AUTOBUDDY == UDS_AUTOBUDDY &&
                  HB_UDS_ARROWKEYS == UDS_ARROWKEYS && HB_UDS_NOTHOUSANDS == UDS_NOTHOUSANDS,
              "combo-box and up-down styles");
#endif

namespace {

// What each kind of statement of a resource script gives a control by default.
constexpr unsigned long CHILD = HB_WS_CHILD | HB_WS_VISIBLE;
// HB_BS_PUSHBUTTON is 0 and adds no bit; it is named to show the button type. The sum is
// 0x40000000 + 0x10000000 + 0x00010000 = 0x50010000.
constexpr unsigned long PUSH = CHILD | HB_WS_TABSTOP | HB_BS_PUSHBUTTON;
constexpr unsigned long DEFPUSH = CHILD | HB_WS_TABSTOP | HB_BS_DEFPUSHBUTTON;
constexpr unsigned long EDIT = CHILD | HB_WS_TABSTOP | HB_WS_BORDER | HB_ES_LEFT;
constexpr unsigned long CHECK = CHILD | HB_WS_TABSTOP | HB_BS_AUTOCHECKBOX;
// Automatic radio buttons clear the others of their group, so the rows using this style must have
// no HB_WS_GROUP control between them.
constexpr unsigned long RADIO = CHILD | HB_BS_AUTORADIOBUTTON;
// The group bit makes each such label start a new group, which also ends the one before it.
// Putting a label of this style between two radio buttons would separate them.
constexpr unsigned long LTEXT = CHILD | HB_WS_GROUP | HB_SS_LEFT;
constexpr unsigned long GROUP = CHILD | HB_BS_GROUPBOX;
constexpr unsigned long ICON = CHILD | HB_SS_ICON;

// Multi-line edits leave out ES_WANTRETURN, so Enter in them goes to the dialog.
constexpr unsigned long EDIT_DATA = EDIT | HB_ES_MULTILINE | HB_ES_AUTOHSCROLL;
// In a multi-line edit, horizontal auto-scroll turns word wrap off, so a long line runs on to the
// right and stays one line. HB_ES_READONLY is not set, so the text can be edited by hand.
constexpr unsigned long EDIT_RECEIVE = EDIT | HB_ES_MULTILINE | HB_ES_AUTOVSCROLL | HB_ES_AUTOHSCROLL | HB_WS_VSCROLL;
constexpr unsigned long EDIT_LINE = EDIT | HB_ES_AUTOHSCROLL;
// Several rows may be selected (no LVS_SINGLESEL) and the control sorts nothing. The
// Win32 control holds no rows of its own (LVS_OWNERDATA): it shows the program's, so a
// long list costs it nothing.
constexpr unsigned long LIST = CHILD | HB_WS_TABSTOP | HB_WS_BORDER | HB_LVS_REPORT | HB_LVS_SHOWSELALWAYS |
                               HB_LVS_OWNERDATA | HB_LVS_NOSORTHEADER;

// The order of rows is the creation order, which on Windows is also the Tab order, so moving a row
// changes how the keyboard walks the dialog. The right-hand column ends at 470 (419 + 51, 7 + 463,
// 295 + 175), 7 units short of the dialog's width of 477. A new control meant to widen with the
// others in GrowControl has to end there too.
const LayoutControl kMainControls[] = {
    {IDC_SEND, "IDC_SEND", LK_PUSHBUTTON, "发送数据", 419, 195, 51, 18, PUSH, 0, 0},
    {IDC_EDIT_DATA, "IDC_EDIT_DATA", LK_EDIT, "", 7, 157, 463, 28, EDIT_DATA, 0, 0},
    {IDC_AUTO_LEN, "IDC_AUTO_LEN", LK_CHECKBOX, "自动计算长度", 7, 191, 64, 10, CHECK, 0, 0},
    {IDC_EDIT_RECEIVE, "IDC_EDIT_RECEIVE", LK_EDIT, "", 7, 248, 463, 93, EDIT_RECEIVE, 0, 0},
    {IDC_RECEIVE, "IDC_RECEIVE", LK_PUSHBUTTON, "接收数据", 419, 222, 51, 18, PUSH, 0, 0},
    {IDC_LIST, "IDC_LIST", LK_LISTVIEW, "", 7, 7, 277, 135, LIST, 0, 0},
    {HB_ID_NONE, "IDC_STATIC", LK_STATIC, "发送的数据：", 7, 147, 49, 8, LTEXT, 0, 0},
    {IDC_ADD, "IDC_ADD", LK_PUSHBUTTON, "添加", 7, 208, 51, 18, PUSH, 0, 0},
    {IDC_MODIFY, "IDC_MODIFY", LK_PUSHBUTTON, "修改", 65, 208, 51, 18, PUSH, 0, 0},
    {IDC_DELETE, "IDC_DELETE", LK_PUSHBUTTON, "删除", 123, 208, 51, 18, PUSH, 0, 0},
    {HB_ID_NONE, "IDC_STATIC", LK_STATIC, "名称：", 148, 192, 25, 8, LTEXT, 0, 0},
    {IDC_EDIT_NAME, "IDC_EDIT_NAME", LK_EDIT, "", 175, 190, 65, 13, EDIT_LINE, 0, 0},
    {HB_ID_NONE, "IDC_STATIC", LK_STATIC, "接收到的数据：", 7, 233, 57, 8, LTEXT, 0, 0},
    {HB_ID_NONE, "IDC_STATIC", LK_STATIC, "编号：", 72, 192, 25, 8, LTEXT, 0, 0},
    // Any text is accepted (no ES_NUMBER); a text that is no number reads as 0.
    {IDC_EDIT_NUMBER, "IDC_EDIT_NUMBER", LK_EDIT, "", 97, 190, 31, 13, EDIT_LINE, 0, 0},
    {IDC_AUTO_RECEIVE, "IDC_AUTO_RECEIVE", LK_CHECKBOX, "发送数据后自动接收", 171, 229, 88, 10, CHECK, 0, 0},
    {HB_ID_NONE, "IDC_STATIC", LK_GROUPBOX, "辅助功能", 295, 7, 175, 150, GROUP, 0, 0},
    {IDC_AUTO_MONITOR, "IDC_AUTO_MONITOR", LK_CHECKBOX, "自动监视", 304, 23, 48, 10, CHECK, 0, 0},
    {IDC_STATUS, "IDC_STATUS", LK_STATIC, TXT_STATUS_INITIAL, 407, 23, 63, 10, LTEXT, 0, 0},
    {IDC_SET_GENERAL, "IDC_SET_GENERAL", LK_PUSHBUTTON, "设置成通用读卡器", 304, 82, 75, 21, PUSH, 0, 0},
    {IDC_SET_DEDICATED, "IDC_SET_DEDICATED", LK_PUSHBUTTON, "设置成专用读卡器", 388, 82, 75, 21, PUSH, 0, 0},
    {IDC_RESTORE_PARAMS, "IDC_RESTORE_PARAMS", LK_PUSHBUTTON, "恢复读卡器参数", 388, 106, 75, 21, PUSH, 0, 0},
    {IDC_SET_BRAND_LABEL, "IDC_SET_BRAND_LABEL", LK_PUSHBUTTON, "设置成 Norvel 标", 388, 130, 75, 21, PUSH, 0, 0},
    {IDC_SET_NEUTRAL_LABEL, "IDC_SET_NEUTRAL_LABEL", LK_PUSHBUTTON, "设置成中性标", 304, 106, 75, 21, PUSH, 0, 0},
    {IDC_INTERVAL, "IDC_INTERVAL", LK_EDIT, "", 356, 22, 30, 14, EDIT_LINE, 0, 0},
    {HB_ID_NONE, "IDC_STATIC", LK_STATIC, "ms", 391, 23, 9, 8, LTEXT, 0, 0},
    {IDC_SET_MODEL, "IDC_SET_MODEL", LK_PUSHBUTTON, "设置成KV850Q", 304, 130, 75, 21, PUSH, 0, 0},
    // Kept in the template but never shown and never handled.
    {IDC_REPEAT_SEND, "IDC_REPEAT_SEND", LK_PUSHBUTTON, "重复发送数据", 109, 230, 51, 18, PUSH & ~HB_WS_VISIBLE, 0, 0},
    {IDC_AUTO_READER_GID, "IDC_AUTO_READER_GID", LK_CHECKBOX, "自动更新读卡器GID", 304, 49, 84, 10, CHECK, 0, 0},
    {IDC_AUTO_CONVERTER_GID, "IDC_AUTO_CONVERTER_GID", LK_CHECKBOX, "自动更新转换器GID", 304, 60, 84, 10, CHECK, 0, 0},
    {IDC_TARGET_READER, "IDC_TARGET_READER", LK_RADIOBUTTON, "读卡器", 310, 203, 40, 12, RADIO, 0, 0},
    {IDC_TARGET_CONVERTER, "IDC_TARGET_CONVERTER", LK_RADIOBUTTON, "转换器", 358, 203, 40, 12, RADIO, 0, 0},
    {HB_ID_NONE, "IDC_STATIC", LK_GROUPBOX, "发送对象", 297, 190, 112, 33, GROUP, 0, 0},
};

// The id 1 is the value of IDOK, written as a number because windows.h is included only on
// Windows. HB_SS_NOPREFIX makes an ampersand in the version text show as itself instead of
// underlining the next letter.
const LayoutControl kAboutControls[] = {
    {HB_ID_NONE, "IDC_STATIC", LK_ICON, "", 11, 17, 20, 20, ICON, 0, IDR_MAINFRAME},
    {HB_ID_NONE, "IDC_STATIC", LK_STATIC, TXT_ABOUT_VERSION, 40, 10, 119, 8, LTEXT | HB_SS_NOPREFIX, 0, 0},
    {1, "IDOK", LK_DEFPUSHBUTTON, TXT_ABOUT_OK, 178, 7, 50, 14, DEFPUSH | HB_WS_GROUP, 0, 0},
};

// The simulated bench's panel: a column of labels and one of fields, as a two-column form.
// Its labels join no group, so Tab and the arrows pass them by.
constexpr unsigned long SIM_LABEL = CHILD | HB_SS_LEFT | HB_SS_NOPREFIX;
// The scroll bar belongs to the list that drops down. The heights 90 and 60 given with this style
// cover the open list, so they may reach over the rows below.
constexpr unsigned long SIM_LIST = CHILD | HB_WS_TABSTOP | HB_WS_VSCROLL | HB_CBS_DROPDOWNLIST;
// HB_ES_NUMBER lets only digits be typed, unlike the number field of the main dialog.
constexpr unsigned long SIM_NUMBER = CHILD | HB_WS_TABSTOP | HB_WS_BORDER | HB_ES_NUMBER | HB_ES_AUTOHSCROLL;
// Right after its edit, which it takes as its buddy and keeps the number in.
constexpr unsigned long SIM_ARROWS = CHILD | HB_UDS_AUTOBUDDY | HB_UDS_SETBUDDYINT | HB_UDS_ALIGNRIGHT |
                                     HB_UDS_ARROWKEYS | HB_UDS_NOTHOUSANDS;
constexpr int SIM_W = 236; // the panel's width
constexpr int SIM_LX = 15; // labels
// Labels end at 15 + 52 = 67, which leaves 3 units before the fields at 70. A longer caption needs
// both this and SIM_FX moved.
constexpr int SIM_LW = 52;
constexpr int SIM_FX = 70; // fields
// 236 - 15 - 70 = 151, so fields end at 221 and keep the same 15 units on the right as the labels
// have on the left.
constexpr int SIM_FW = SIM_W - 15 - SIM_FX;

// The up-down row must stay directly after its edit, since auto-buddy takes the control created
// just before it. Its zero rectangle is enough because right alignment fits the arrows to the
// buddy's edge. The statics with an id and an empty caption are placeholders for text set at run
// time. The lower frame ends at 121 + 113 = 234, within the panel's height of 239.
const LayoutControl kSimPanelControls[] = {
    {IDC_SIM_DEVICES_GROUP, "IDC_SIM_DEVICES_GROUP", LK_GROUPBOX, "设备", 7, 4, SIM_W - 14, 113, GROUP, 0, 0},
    {IDC_SIM_READER_ATTACHED, "IDC_SIM_READER_ATTACHED", LK_CHECKBOX, "读卡器已连接", SIM_LX, 17, 120, 10,
     CHECK | HB_WS_GROUP, 0, 0},
    {IDC_SIM_CONVERTER_ATTACHED, "IDC_SIM_CONVERTER_ATTACHED", LK_CHECKBOX, "转换器已连接", SIM_LX, 30, 120, 10, CHECK,
     0, 0},
    {HB_ID_NONE, "IDC_STATIC", LK_STATIC, "卡片：", SIM_LX, 47, SIM_LW, 8, SIM_LABEL, 0, 0},
    {IDC_SIM_CARD, "IDC_SIM_CARD", LK_COMBOBOX, "", SIM_FX, 45, 80, 90, SIM_LIST, 0, 0},
    {HB_ID_NONE, "IDC_STATIC", LK_STATIC, "未就绪次数：", SIM_LX, 64, SIM_LW, 8, SIM_LABEL, 0, 0},
    {IDC_SIM_BUSY_POLLS, "IDC_SIM_BUSY_POLLS", LK_EDIT, "", SIM_FX, 62, 36, 13, SIM_NUMBER, 0, 0},
    {IDC_SIM_BUSY_POLLS_SPIN, "IDC_SIM_BUSY_POLLS_SPIN", LK_UPDOWN, "", 0, 0, 0, 0, SIM_ARROWS, 0, 0},
    {HB_ID_NONE, "IDC_STATIC", LK_STATIC, "转换器忙时：", SIM_LX, 81, SIM_LW, 8, SIM_LABEL, 0, 0},
    {IDC_SIM_BUSY_BYTE, "IDC_SIM_BUSY_BYTE", LK_COMBOBOX, "", SIM_FX, 79, 36, 60, SIM_LIST, 0, 0},
    {IDC_SIM_SWAP_READER, "IDC_SIM_SWAP_READER", LK_PUSHBUTTON, "更换读卡器", SIM_LX, 97, 60, 15, PUSH, 0, 0},

    {IDC_SIM_SEEN_GROUP, "IDC_SIM_SEEN_GROUP", LK_GROUPBOX, "设备收到的", 7, 121, SIM_W - 14, 113, GROUP, 0, 0},
    {HB_ID_NONE, "IDC_STATIC", LK_STATIC, "指示灯：", SIM_LX, 134, SIM_LW, 8, SIM_LABEL, 0, 0},
    {IDC_SIM_INDICATOR, "IDC_SIM_INDICATOR", LK_STATIC, "", SIM_FX, 134, SIM_FW, 8, SIM_LABEL, 0, 0},
    {HB_ID_NONE, "IDC_STATIC", LK_STATIC, "信号：", SIM_LX, 146, SIM_LW, 8, SIM_LABEL, 0, 0},
    {IDC_SIM_SIGNAL, "IDC_SIM_SIGNAL", LK_STATIC, "", SIM_FX, 146, SIM_FW, 8, SIM_LABEL, 0, 0},
    {HB_ID_NONE, "IDC_STATIC", LK_STATIC, "参数存储：", SIM_LX, 158, SIM_LW, 8, SIM_LABEL, 0, 0},
    // Three rows in a fixed font under their label; the shells size it to them.
    {IDC_SIM_PARAMS, "IDC_SIM_PARAMS", LK_STATIC, "", SIM_LX, 169, SIM_W - 30, 30, SIM_LABEL, 0, 0},
    {HB_ID_NONE, "IDC_STATIC", LK_STATIC, "读卡器 GID：", SIM_LX, 206, SIM_LW, 8, SIM_LABEL, 0, 0},
    {IDC_SIM_READER_GID, "IDC_SIM_READER_GID", LK_STATIC, "", SIM_FX, 206, SIM_FW, 8, SIM_LABEL, 0, 0},
    {HB_ID_NONE, "IDC_STATIC", LK_STATIC, "转换器 GID：", SIM_LX, 218, SIM_LW, 8, SIM_LABEL, 0, 0},
    {IDC_SIM_CONVERTER_GID, "IDC_SIM_CONVERTER_GID", LK_STATIC, "", SIM_FX, 218, SIM_FW, 8, SIM_LABEL, 0, 0},
};

// HB_DS_SETFONT states that the template names a font; without it the font fields of the headers
// would have no effect on Windows. The main dialog adds HB_WS_VISIBLE to this set, and the About
// box takes it as it is.
constexpr unsigned long DIALOG_STYLE = HB_DS_MODALFRAME | HB_DS_SETFONT | HB_WS_POPUP | HB_WS_CAPTION | HB_WS_SYSMENU;

// Each header in the lines of a .rc DIALOGEX: names and frame, styles, font, controls.
// clang-format off
const LayoutDialog kMainDialog = {
    IDD_HIDBENCH_DIALOG, "IDD_HIDBENCH_DIALOG", TXT_DIALOG_CAPTION, 0, 0, 477, 348,
    DIALOG_STYLE | HB_WS_VISIBLE, HB_WS_EX_APPWINDOW,
    "宋体", "WenQuanYi Micro Hei", 9, 400, 0, 1,
    kMainControls, sizeof kMainControls / sizeof kMainControls[0],
};

// The count is computed from the array, so adding or removing a row needs no change here. The font
// matters for layout too: dialog units are measured in it, so another face or size rescales every
// control.
const LayoutDialog kAboutDialog = {
    IDD_ABOUTBOX, "IDD_ABOUTBOX", TXT_ABOUT_CAPTION, 0, 0, 235, 55,
    DIALOG_STYLE, 0,
    "宋体", "WenQuanYi Micro Hei", 9, 400, 0, 1,
    kAboutControls, sizeof kAboutControls / sizeof kAboutControls[0],
};

// Spells its style out instead of using DIALOG_STYLE, as it takes no modal frame. HB_WS_VISIBLE is
// absent, so creating the window does not yet show it.
const LayoutDialog kSimPanel = {
    IDD_SIM_PANEL, "IDD_SIM_PANEL", "模拟设备", 0, 0, SIM_W, 239,
    HB_DS_SETFONT | HB_WS_POPUP | HB_WS_CAPTION | HB_WS_SYSMENU, 0,
    "宋体", "WenQuanYi Micro Hei", 9, 400, 0, 1,
    kSimPanelControls, sizeof kSimPanelControls / sizeof kSimPanelControls[0],
};
// clang-format on

// a * b / c rounded half away from zero, as MulDiv does.
int ScaleRounded(int a, int b, int c)
{
    // Widened before multiplying, so the product of two large ints cannot overflow.
    long long product = (long long)a * b;
    long long half = c / 2;
    // Integer division cuts toward zero, so half the divisor is added with the sign of the
    // product. For 6 * 7 / 4 = 10.5 this gives (42 + 2) / 4 = 11, and for -6 it gives (-42 - 2) /
    // 4 = -11. The divisor must be positive; the callers here pass 4 and 8.
    return (int)(product >= 0 ? (product + half) / c : (product - half) / c);
}

} // namespace

// BaseUnitsFromMetrics divides by 26 and then by 2, which fits exactly these 52 letters. Changing
// the string means changing that division.
const char* const HB_BASE_UNIT_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Returns the one shared table, not a copy. The reference and the control array behind it stay
// valid while the program runs.
const LayoutDialog& MainDialogLayout()
{
    return kMainDialog;
}

const LayoutDialog& AboutDialogLayout()
{
    return kAboutDialog;
}

const LayoutDialog& SimPanelLayout()
{
    return kSimPanel;
}

DialogBaseUnits BaseUnitsFromMetrics(int alphabetWidth, int height)
{
    // Half the width of 26 letters, rounded: the average over all 52.
    DialogBaseUnits base;
    // A width of 338 gives 338 / 26 = 13 and (13 + 1) / 2 = 7, the rounded value of 6.5; a width
    // of 337 gives 12 and then 6. A width of 0 gives a base of 0, which collapses every x and w to
    // 0.
    base.cx = (alphabetWidth / 26 + 1) / 2;
    base.cy = height;
    return base;
}

int DialogUnitsToPixelsX(int units, const DialogBaseUnits& base)
{
    // With cx = 7, a button 51 units wide becomes (357 + 2) / 4 = 89 pixels.
    return ScaleRounded(units, base.cx, 4);
}

int DialogUnitsToPixelsY(int units, const DialogBaseUnits& base)
{
    // With cy = 15, a button 18 units high becomes (270 + 4) / 8 = 34 pixels.
    return ScaleRounded(units, base.cy, 8);
}

PixelRect MapDialogRect(int x, int y, int w, int h, const DialogBaseUnits& base)
{
    // Position and size are scaled each on its own, as the dialog manager does when it
    // creates the controls of a template.
    PixelRect r;
    // With cx = 7, x = 419 and w = 51 become 733 and 89, so the right edge lies at 822, while
    // mapping 470 in one step would give 823. Code that compares edges must allow for this pixel.
    r.x = DialogUnitsToPixelsX(x, base);
    r.y = DialogUnitsToPixelsY(y, base);
    r.w = DialogUnitsToPixelsX(w, base);
    r.h = DialogUnitsToPixelsY(h, base);
    return r;
}

// Changes the rectangles in place, in one pass, judging each against the grown control's old
// place. Taking the panel's units as pixels, growing IDC_SIM_PARAMS (y 169, h 30) by dy = 6 makes
// the frame around it 119 high instead of 113 and moves the label at 206 to 212, while the label
// at 158 stays.
void GrowControl(std::vector<PixelRect>& rects, size_t grown, int dx, int dy)
{
    // An index past the end, which includes any index into an empty list, leaves the rectangles as
    // they are.
    if (grown >= rects.size())
        return;
    // A copy, because the loop also changes rects[grown]; a reference would make later rectangles
    // compare against the new size.
    const PixelRect g = rects[grown];
    for (PixelRect& r : rects) {
        // Right edges equal in dialog units may differ by a pixel once x and w are
        // rounded each on its own.
        if (r.x + r.w >= g.x + g.w - 1)
            r.w += dx;
        // The grown control passes this test against itself, and that is how its own height
        // changes.
        const bool holds = r.x <= g.x && r.y <= g.y && r.x + r.w >= g.x + g.w && r.y + r.h >= g.y + g.h;
        // A rectangle that holds the control gets taller and keeps its top. One that starts at or
        // below the old bottom edge shifts instead, and one that merely sits beside the control
        // keeps its y and height.
        if (holds)
            r.h += dy;
        else if (r.y >= g.y + g.h)
            r.y += dy;
    }
}
