// The dialog templates as data: every control of the main dialog and of the About box in
// creation order, with positions in dialog units and the Win32 styles the controls are
// created with. The window shells build their widgets from this table and the resource
// script is generated from it, so the two never drift apart. No toolkit here.
#pragma once

#include <cstddef>
#include <vector>

// Win32 style values under names of our own: <windows.h> defines the WS_* names as macros.
// Window styles.
constexpr unsigned long HB_WS_POPUP = 0x80000000UL;
constexpr unsigned long HB_WS_CHILD = 0x40000000UL;
constexpr unsigned long HB_WS_VISIBLE = 0x10000000UL;
constexpr unsigned long HB_WS_DISABLED = 0x08000000UL;
constexpr unsigned long HB_WS_CAPTION = 0x00C00000UL;
constexpr unsigned long HB_WS_BORDER = 0x00800000UL;
constexpr unsigned long HB_WS_VSCROLL = 0x00200000UL;
constexpr unsigned long HB_WS_HSCROLL = 0x00100000UL;
constexpr unsigned long HB_WS_SYSMENU = 0x00080000UL;
constexpr unsigned long HB_WS_GROUP = 0x00020000UL;
constexpr unsigned long HB_WS_TABSTOP = 0x00010000UL;
constexpr unsigned long HB_WS_MINIMIZEBOX = 0x00020000UL; // top-level windows only
constexpr unsigned long HB_WS_MAXIMIZEBOX = 0x00010000UL; // top-level windows only
// Extended window styles.
constexpr unsigned long HB_WS_EX_DLGMODALFRAME = 0x00000001UL;
constexpr unsigned long HB_WS_EX_CLIENTEDGE = 0x00000200UL;
constexpr unsigned long HB_WS_EX_APPWINDOW = 0x00040000UL;
// Dialog styles.
constexpr unsigned long HB_DS_SETFONT = 0x00000040UL;
constexpr unsigned long HB_DS_MODALFRAME = 0x00000080UL;
// Edit styles.
constexpr unsigned long HB_ES_LEFT = 0x0000UL;
constexpr unsigned long HB_ES_MULTILINE = 0x0004UL;
constexpr unsigned long HB_ES_AUTOVSCROLL = 0x0040UL;
constexpr unsigned long HB_ES_AUTOHSCROLL = 0x0080UL;
constexpr unsigned long HB_ES_READONLY = 0x0800UL;
constexpr unsigned long HB_ES_WANTRETURN = 0x1000UL;
constexpr unsigned long HB_ES_NUMBER = 0x2000UL;
// Button styles (the low four bits are the button type).
constexpr unsigned long HB_BS_PUSHBUTTON = 0x0000UL;
constexpr unsigned long HB_BS_DEFPUSHBUTTON = 0x0001UL;
constexpr unsigned long HB_BS_AUTOCHECKBOX = 0x0003UL;
constexpr unsigned long HB_BS_GROUPBOX = 0x0007UL;
constexpr unsigned long HB_BS_AUTORADIOBUTTON = 0x0009UL;
constexpr unsigned long HB_BS_TYPEMASK = 0x000FUL;
// Static styles (the low five bits are the static type).
constexpr unsigned long HB_SS_LEFT = 0x0000UL;
constexpr unsigned long HB_SS_ICON = 0x0003UL;
constexpr unsigned long HB_SS_TYPEMASK = 0x001FUL;
constexpr unsigned long HB_SS_NOPREFIX = 0x0080UL;
// Combo-box styles.
constexpr unsigned long HB_CBS_DROPDOWNLIST = 0x0003UL;
constexpr unsigned long HB_CBS_TYPEMASK = 0x0003UL;
// Up-down styles.
constexpr unsigned long HB_UDS_SETBUDDYINT = 0x0002UL;
constexpr unsigned long HB_UDS_ALIGNRIGHT = 0x0004UL;
constexpr unsigned long HB_UDS_AUTOBUDDY = 0x0010UL;
constexpr unsigned long HB_UDS_ARROWKEYS = 0x0020UL;
constexpr unsigned long HB_UDS_NOTHOUSANDS = 0x0080UL;
// List-view styles.
constexpr unsigned long HB_LVS_REPORT = 0x0001UL;
constexpr unsigned long HB_LVS_SINGLESEL = 0x0004UL;
constexpr unsigned long HB_LVS_SHOWSELALWAYS = 0x0008UL;
constexpr unsigned long HB_LVS_SORTASCENDING = 0x0010UL;
constexpr unsigned long HB_LVS_SORTDESCENDING = 0x0020UL;
constexpr unsigned long HB_LVS_OWNERDATA = 0x1000UL;
constexpr unsigned long HB_LVS_NOSORTHEADER = 0x8000UL;
// Extended list-view styles the program adds at run time.
constexpr unsigned long HB_LVS_EX_GRIDLINES = 0x0001UL;
constexpr unsigned long HB_LVS_EX_HEADERDRAGDROP = 0x0010UL;
constexpr unsigned long HB_LVS_EX_FULLROWSELECT = 0x0020UL;

// Id of a control the program never addresses (IDC_STATIC).
constexpr int HB_ID_NONE = -1;

enum LayoutKind {
    LK_PUSHBUTTON,
    LK_DEFPUSHBUTTON,
    LK_EDIT,
    LK_CHECKBOX,    // automatic check box
    LK_RADIOBUTTON, // automatic radio button
    LK_LISTVIEW,
    LK_STATIC, // static text
    LK_GROUPBOX,
    LK_ICON,
    LK_COMBOBOX, // a drop-down list; its height includes the open list
    LK_UPDOWN,   // arrows for the control before it (UDS_AUTOBUDDY), which keeps the number
};

struct LayoutControl {
    int id;             // HB_ID_NONE for a control the program never addresses
    const char* idName; // "IDC_SEND", "IDOK", or "IDC_STATIC"
    LayoutKind kind;
    const char* caption; // UTF-8; empty for edits and the list
    int x, y, w, h;      // dialog units
    unsigned long style; // the complete window style, WS_CHILD and WS_VISIBLE included
    unsigned long exStyle;
    int icon; // icon resource shown by an LK_ICON control, else 0
};

struct LayoutDialog {
    int id;              // IDD_ number
    const char* idName;  // "IDD_HIDBENCH_DIALOG"
    const char* caption; // UTF-8
    int x, y, w, h;      // dialog units; w and h are the client area
    unsigned long style;
    unsigned long exStyle;
    const char* fontName;     // UTF-8 face name
    const char* fontFallback; // face to use where the template's face is not installed
    int fontPoints;
    int fontWeight; // 400: normal
    int fontItalic;
    int fontCharset; // 1: DEFAULT_CHARSET
    const LayoutControl* controls;
    size_t count;
};

const LayoutDialog& MainDialogLayout();  // IDD_HIDBENCH_DIALOG
const LayoutDialog& AboutDialogLayout(); // IDD_ABOUTBOX
// The simulated bench's panel, built in memory: no resource script carries it.
const LayoutDialog& SimPanelLayout(); // IDD_SIM_PANEL

// Dialog units to pixels, as Windows maps them for a dialog font (MapDialogRect).
struct DialogBaseUnits {
    int cx; // average character width
    int cy; // character height
};
// alphabetWidth: width in pixels of "A".."Z" followed by "a".."z" in the dialog font;
// height: the font's character height (ascent + descent). Windows takes the rounded
// average of the 52 letters as the width.
DialogBaseUnits BaseUnitsFromMetrics(int alphabetWidth, int height);
struct PixelRect {
    int x, y, w, h;
};
// x and w scale by cx / 4, y and h by cy / 8, rounded half away from zero as MulDiv does.
int DialogUnitsToPixelsX(int units, const DialogBaseUnits& base);
int DialogUnitsToPixelsY(int units, const DialogBaseUnits& base);
PixelRect MapDialogRect(int x, int y, int w, int h, const DialogBaseUnits& base);

// Makes room for rects[grown] to become dx wider and dy taller (dy may be negative), in
// pixels: whatever reaches as far right widens with it, whatever holds it grows as much,
// and whatever lies below it moves down. The caller grows the client area by dx, dy.
void GrowControl(std::vector<PixelRect>& rects, size_t grown, int dx, int dy);

// The string the base width is measured on.
extern const char* const HB_BASE_UNIT_ALPHABET;
