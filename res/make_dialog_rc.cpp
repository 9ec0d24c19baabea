// Writes the dialog templates of the resource script from the layout table, so that the
// window shells and the Windows resources have one source. Runs on the build machine:
//   make_dialog_rc OUTPUT.rc
// Every control becomes a CONTROL statement with its complete style, so no statement's
// default styles come in between; the names are those of the SDK headers, which the
// resource compiler reads.
#include <cstdio>
#include <string>
#include <vector>

#include "host/resource.h"
#include "dialog_layout.h"

namespace {

struct StyleName {
    unsigned long mask;  // the bits the name stands for, tested as a whole
    unsigned long value; // the value of those bits that the name means
    const char* name;
};

// Dialog styles; WS_CAPTION is the two bits WS_BORDER | WS_DLGFRAME.
const StyleName kDialogStyles[] = {
    {HB_DS_SETFONT, HB_DS_SETFONT, "DS_SETFONT"},
    {HB_DS_MODALFRAME, HB_DS_MODALFRAME, "DS_MODALFRAME"},
    {HB_WS_POPUP, HB_WS_POPUP, "WS_POPUP"},
    {HB_WS_VISIBLE, HB_WS_VISIBLE, "WS_VISIBLE"},
    {HB_WS_DISABLED, HB_WS_DISABLED, "WS_DISABLED"},
    {HB_WS_CAPTION, HB_WS_CAPTION, "WS_CAPTION"},
    {HB_WS_SYSMENU, HB_WS_SYSMENU, "WS_SYSMENU"},
    {HB_WS_MINIMIZEBOX, HB_WS_MINIMIZEBOX, "WS_MINIMIZEBOX"},
    {HB_WS_MAXIMIZEBOX, HB_WS_MAXIMIZEBOX, "WS_MAXIMIZEBOX"},
};

// Window styles of a child; WS_CHILD and WS_VISIBLE are handled on their own.
const StyleName kChildStyles[] = {
    {HB_WS_DISABLED, HB_WS_DISABLED, "WS_DISABLED"}, {HB_WS_BORDER, HB_WS_BORDER, "WS_BORDER"},
    {HB_WS_VSCROLL, HB_WS_VSCROLL, "WS_VSCROLL"},    {HB_WS_HSCROLL, HB_WS_HSCROLL, "WS_HSCROLL"},
    {HB_WS_GROUP, HB_WS_GROUP, "WS_GROUP"},          {HB_WS_TABSTOP, HB_WS_TABSTOP, "WS_TABSTOP"},
};

const StyleName kButtonStyles[] = {
    {HB_BS_TYPEMASK, HB_BS_PUSHBUTTON, "BS_PUSHBUTTON"},
    {HB_BS_TYPEMASK, HB_BS_DEFPUSHBUTTON, "BS_DEFPUSHBUTTON"},
    {HB_BS_TYPEMASK, HB_BS_AUTOCHECKBOX, "BS_AUTOCHECKBOX"},
    {HB_BS_TYPEMASK, HB_BS_GROUPBOX, "BS_GROUPBOX"},
    {HB_BS_TYPEMASK, HB_BS_AUTORADIOBUTTON, "BS_AUTORADIOBUTTON"},
};

const StyleName kStaticStyles[] = {
    {HB_SS_TYPEMASK, HB_SS_LEFT, "SS_LEFT"},
    {HB_SS_TYPEMASK, HB_SS_ICON, "SS_ICON"},
    {HB_SS_NOPREFIX, HB_SS_NOPREFIX, "SS_NOPREFIX"},
};

const StyleName kEditStyles[] = {
    {HB_ES_MULTILINE, HB_ES_MULTILINE, "ES_MULTILINE"},       {HB_ES_AUTOVSCROLL, HB_ES_AUTOVSCROLL, "ES_AUTOVSCROLL"},
    {HB_ES_AUTOHSCROLL, HB_ES_AUTOHSCROLL, "ES_AUTOHSCROLL"}, {HB_ES_READONLY, HB_ES_READONLY, "ES_READONLY"},
    {HB_ES_WANTRETURN, HB_ES_WANTRETURN, "ES_WANTRETURN"},    {HB_ES_NUMBER, HB_ES_NUMBER, "ES_NUMBER"},
};

const StyleName kListStyles[] = {
    {HB_LVS_REPORT, HB_LVS_REPORT, "LVS_REPORT"},
    {HB_LVS_SINGLESEL, HB_LVS_SINGLESEL, "LVS_SINGLESEL"},
    {HB_LVS_SHOWSELALWAYS, HB_LVS_SHOWSELALWAYS, "LVS_SHOWSELALWAYS"},
    {HB_LVS_SORTASCENDING, HB_LVS_SORTASCENDING, "LVS_SORTASCENDING"},
    {HB_LVS_SORTDESCENDING, HB_LVS_SORTDESCENDING, "LVS_SORTDESCENDING"},
    {HB_LVS_OWNERDATA, HB_LVS_OWNERDATA, "LVS_OWNERDATA"},
    {HB_LVS_NOSORTHEADER, HB_LVS_NOSORTHEADER, "LVS_NOSORTHEADER"},
};

const StyleName kComboStyles[] = {
    {HB_CBS_TYPEMASK, HB_CBS_DROPDOWNLIST, "CBS_DROPDOWNLIST"},
};

const StyleName kUpDownStyles[] = {
    {HB_UDS_SETBUDDYINT, HB_UDS_SETBUDDYINT, "UDS_SETBUDDYINT"},
    {HB_UDS_ALIGNRIGHT, HB_UDS_ALIGNRIGHT, "UDS_ALIGNRIGHT"},
    {HB_UDS_AUTOBUDDY, HB_UDS_AUTOBUDDY, "UDS_AUTOBUDDY"},
    {HB_UDS_ARROWKEYS, HB_UDS_ARROWKEYS, "UDS_ARROWKEYS"},
    {HB_UDS_NOTHOUSANDS, HB_UDS_NOTHOUSANDS, "UDS_NOTHOUSANDS"},
};

const StyleName kExStyles[] = {
    {HB_WS_EX_DLGMODALFRAME, HB_WS_EX_DLGMODALFRAME, "WS_EX_DLGMODALFRAME"},
    {HB_WS_EX_CLIENTEDGE, HB_WS_EX_CLIENTEDGE, "WS_EX_CLIENTEDGE"},
    {HB_WS_EX_APPWINDOW, HB_WS_EX_APPWINDOW, "WS_EX_APPWINDOW"},
};

template <size_t N>
void TakeNames(const StyleName (&names)[N], unsigned long* style, std::vector<std::string>* out)
{
    const unsigned long original = *style;
    unsigned long named = 0;
    for (const StyleName& n : names) {
        // A type field (BS_*, SS_*) is named once, by the one value it holds.
        if (n.mask & named)
            continue;
        if ((original & n.mask) == n.value) {
            out->push_back(n.name);
            named |= n.mask;
            *style &= ~n.mask;
        }
    }
}

// Bits without a name stay as a number, so nothing is lost.
std::string Join(std::vector<std::string> names, unsigned long rest)
{
    if (rest) {
        char hex[24];
        snprintf(hex, sizeof hex, "0x%lX", rest);
        names.push_back(hex);
    }
    std::string s;
    for (const std::string& n : names)
        s += (s.empty() ? "" : " | ") + n;
    return s.empty() ? "0" : s;
}

const char* ClassName(LayoutKind kind)
{
    switch (kind) {
    case LK_PUSHBUTTON:
    case LK_DEFPUSHBUTTON:
    case LK_CHECKBOX:
    case LK_RADIOBUTTON:
    case LK_GROUPBOX: return "Button";
    case LK_EDIT: return "Edit";
    case LK_LISTVIEW: return "SysListView32";
    case LK_STATIC:
    case LK_ICON: return "Static";
    case LK_COMBOBOX: return "ComboBox";
    case LK_UPDOWN: return "msctls_updown32";
    }
    return "Static";
}

bool ChildStyle(const LayoutControl& c, std::string* text)
{
    unsigned long style = c.style;
    if (!(style & HB_WS_CHILD))
        return false;
    std::vector<std::string> names;
    style &= ~HB_WS_CHILD;
    // CONTROL statements make their controls visible unless told otherwise.
    bool hidden = !(style & HB_WS_VISIBLE);
    style &= ~HB_WS_VISIBLE;
    switch (c.kind) {
    case LK_PUSHBUTTON:
    case LK_DEFPUSHBUTTON:
    case LK_CHECKBOX:
    case LK_RADIOBUTTON:
    case LK_GROUPBOX: TakeNames(kButtonStyles, &style, &names); break;
    case LK_STATIC:
    case LK_ICON: TakeNames(kStaticStyles, &style, &names); break;
    case LK_EDIT: TakeNames(kEditStyles, &style, &names); break;
    case LK_LISTVIEW: TakeNames(kListStyles, &style, &names); break;
    case LK_COMBOBOX: TakeNames(kComboStyles, &style, &names); break;
    case LK_UPDOWN: TakeNames(kUpDownStyles, &style, &names); break;
    }
    TakeNames(kChildStyles, &style, &names);
    if (hidden)
        names.push_back("NOT WS_VISIBLE");
    *text = Join(names, style);
    return true;
}

// A string of the script: quotes doubled, backslashes escaped; UTF-8 passes as it is,
// read under code page 65001.
std::string Quoted(const char* text)
{
    std::string s = "\"";
    for (const char* p = text; *p; ++p) {
        if (*p == '"')
            s += "\"\"";
        else if (*p == '\\')
            s += "\\\\";
        else
            s += *p;
    }
    return s + "\"";
}

std::string Number(int v)
{
    return std::to_string(v);
}

bool WriteDialog(const LayoutDialog& d, std::string* out)
{
    std::string& s = *out;
    s += std::string(d.idName) + " DIALOGEX " + Number(d.x) + ", " + Number(d.y) + ", " + Number(d.w) + ", " +
         Number(d.h) + "\n";
    unsigned long style = d.style;
    std::vector<std::string> names;
    TakeNames(kDialogStyles, &style, &names);
    s += "STYLE " + Join(names, style) + "\n";
    if (d.exStyle) {
        unsigned long ex = d.exStyle;
        names.clear();
        TakeNames(kExStyles, &ex, &names);
        s += "EXSTYLE " + Join(names, ex) + "\n";
    }
    s += "CAPTION " + Quoted(d.caption) + "\n";
    char charset[8];
    snprintf(charset, sizeof charset, "0x%X", (unsigned)d.fontCharset);
    s += "FONT " + Number(d.fontPoints) + ", " + Quoted(d.fontName) + ", " + Number(d.fontWeight) + ", " +
         Number(d.fontItalic) + ", " + charset + "\n";
    s += "BEGIN\n";
    for (size_t i = 0; i < d.count; ++i) {
        const LayoutControl& c = d.controls[i];
        std::string styleText;
        if (!ChildStyle(c, &styleText)) {
            fprintf(stderr, "make_dialog_rc: %s of %s is not a child window\n", c.idName, d.idName);
            return false;
        }
        // An icon control names its icon resource in place of a caption.
        std::string text = c.kind == LK_ICON ? (c.icon == IDR_MAINFRAME ? "IDR_MAINFRAME" : Number(c.icon))
                                             : Quoted(c.caption);
        std::string id = c.id == HB_ID_NONE ? "IDC_STATIC" : c.idName;
        s += "    CONTROL " + text + ", " + id + ", \"" + ClassName(c.kind) + "\", " + styleText + ", " + Number(c.x) +
             ", " + Number(c.y) + ", " + Number(c.w) + ", " + Number(c.h);
        if (c.exStyle) {
            unsigned long ex = c.exStyle;
            names.clear();
            TakeNames(kExStyles, &ex, &names);
            s += ", " + Join(names, ex);
        }
        s += "\n";
    }
    s += "END\n";
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_dialog_rc OUTPUT.rc\n");
        return 2;
    }
    std::string s = "// Generated from res/dialog_layout.cpp by res/make_dialog_rc.cpp at build time; do not edit.\n"
                    "// Included by hidbench.rc, which sets the code page and the language.\n"
                    "#ifndef IDC_STATIC\n"
                    "#define IDC_STATIC (-1)\n"
                    "#endif\n\n";
    if (!WriteDialog(AboutDialogLayout(), &s))
        return 1;
    s += "\n";
    if (!WriteDialog(MainDialogLayout(), &s))
        return 1;

    FILE* f = fopen(argv[1], "wb");
    if (!f || fwrite(s.data(), 1, s.size(), f) != s.size() || fclose(f) != 0) {
        fprintf(stderr, "make_dialog_rc: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
