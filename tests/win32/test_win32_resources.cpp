// The compiled resources of the Windows program, read back as Windows reads them: the
// dialog templates against the layout table they were generated from, the string, the
// icon and the version block, each in Chinese (Simplified, PRC); and the application
// manifest of both built programs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/resource.h"
#include "host/texts.h"
#include "dialog_layout.h"
#include "hidbench_version.h"
#include "platform/hidtypes.h"

namespace {

// MAKELANGID puts the sublanguage above bit 10: 0x02 << 10 | 0x04 = 0x0804, the same language
// number that VersionBlock expects in the translation table.
const WORD kChinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

// Takes an explicit length because resource strings need not end in a zero; nothing past
// text[length - 1] is read.
std::string Utf8(const wchar_t* text, size_t length)
{
    // WideCharToMultiByte treats a length of 0 as an invalid parameter, and the data pointer of an
    // empty vector may be null.
    if (!length)
        return std::string();
    // The first call has no output buffer and only returns the number of bytes needed; the second
    // fills a string of that size. With an explicit length no terminator is counted, so two
    // Chinese characters give n = 6.
    int n = WideCharToMultiByte(CP_UTF8, 0, text, (int)length, nullptr, 0, nullptr, nullptr);
    std::string s((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, (int)length, &s[0], n, nullptr, nullptr);
    return s;
}

// A name or ordinal field of a template: 0 (none), 0xFFFF then an ordinal, or a string.
struct Field {
    bool isOrdinal = false;
    WORD ordinal = 0;
    std::string text;
};

// A forward cursor over a resource block it does not own. A read past the end clears m_ok for good
// and yields zeros, so a caller can decode a whole run of fields and test Ok() once. The fields
// have no tags: the order of the calls is the format, and one read too many or too few shifts all
// that follow.
class CReader {
public:
    CReader(const BYTE* data, size_t size) : m_data(data), m_size(size) {}
    bool Ok() const { return m_ok; }
    size_t Offset() const { return m_at; }
    // Rounds up to a multiple of 4 counted from the start of the block: 18 becomes (18 + 3) & ~3 =
    // 20, and 20 stays 20.
    void AlignDword() { m_at = (m_at + 3) & ~(size_t)3; }
    template <class T>
    T Get()
    {
        T v = T();
        // A failed read leaves m_at where it was, so the position still marks where the data ran
        // out.
        if (m_at + sizeof(T) > m_size) {
            m_ok = false;
            return v;
        }
        // Copied rather than read through a cast pointer, since fields may be unaligned: in an
        // icon group the first DWORD lies at offset 14.
        memcpy(&v, m_data + m_at, sizeof(T));
        m_at += sizeof(T);
        return v;
    }
    std::string String()
    {
        std::vector<wchar_t> s;
        for (;;) {
            WORD c = Get<WORD>();
            // Get returns 0 when it fails too, so a string cut off by the end of the block also
            // stops here; Ok() tells the two cases apart. The terminating zero is consumed but not
            // stored.
            if (!m_ok || c == 0)
                break;
            s.push_back((wchar_t)c);
        }
        return Utf8(s.data(), s.size());
    }
    Field NameOrOrdinal()
    {
        Field f;
        WORD first = Get<WORD>();
        if (first == 0xFFFF) {
            f.isOrdinal = true;
            f.ordinal = Get<WORD>();
        } else if (first != 0) {
            // The word just read was already the first character of the string, so the cursor
            // steps back 2 bytes and String() reads it again.
            m_at -= 2;
            f.text = String();
        }
        return f;
    }
    void Skip(size_t n) { m_at += n; }

private:
    const BYTE* m_data;
    size_t m_size;
    size_t m_at = 0;
    bool m_ok = true;
};

// Decoded values, not an image of the record: in the block exStyle precedes style and the id
// follows the rectangle, so this cannot be filled by copying memory.
struct ItemTemplate {
    DWORD id, style, exStyle;
    short x, y, cx, cy;
    Field cls, title;
};

// The font members keep their zero and empty defaults when the template has no font block, and are
// compared with the layout in that state.
struct DialogTemplate {
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    Field menu, cls;
    std::string caption;
    WORD points = 0, weight = 0;
    BYTE italic = 0, charset = 0;
    std::string face;
    std::vector<ItemTemplate> items;
};

// Returns a pointer into the loaded module, which the caller must not free. When nothing is found
// the result is null and *size is untouched.
const BYTE* Resource(LPCWSTR type, LPCWSTR name, DWORD* size)
{
    // A null name means the running executable, so the resources under test have to be linked into
    // the test program itself.
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceExW(module, type, name, kChinese);
    if (!found)
        return nullptr;
    *size = SizeofResource(module, found);
    return static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
}

// DLGTEMPLATEEX and its DLGITEMTEMPLATEEX records.
::testing::AssertionResult ReadDialog(int id, DialogTemplate* d)
{
    DWORD size = 0;
    const BYTE* data = Resource(RT_DIALOG, MAKEINTRESOURCEW(id), &size);
    if (!data)
        return ::testing::AssertionFailure() << "no Chinese dialog " << id;
    CReader r(data, size);
    WORD version = r.Get<WORD>();
    WORD signature = r.Get<WORD>();
    // An extended template starts with the words 1 and 0xFFFF. The older format starts with the
    // style instead and has other offsets, so reading on would give nonsense.
    if (version != 1 || signature != 0xFFFF)
        return ::testing::AssertionFailure() << "dialog " << id << " is not an extended template";
    r.Get<DWORD>(); // help id
    d->exStyle = r.Get<DWORD>();
    d->style = r.Get<DWORD>();
    WORD count = r.Get<WORD>();
    d->x = r.Get<short>();
    d->y = r.Get<short>();
    d->cx = r.Get<short>();
    d->cy = r.Get<short>();
    d->menu = r.NameOrOrdinal();
    d->cls = r.NameOrOrdinal();
    d->caption = r.String();
    // The font block is present only when this style bit is set. Reading it regardless would
    // swallow the start of the first item.
    if (d->style & DS_SETFONT) {
        d->points = r.Get<WORD>();
        d->weight = r.Get<WORD>();
        d->italic = r.Get<BYTE>();
        d->charset = r.Get<BYTE>();
        d->face = r.String();
    }
    // Testing Ok() here keeps a truncated block with a large count from appending thousands of
    // zeroed items.
    for (WORD i = 0; i < count && r.Ok(); ++i) {
        // Each item record begins on a DWORD boundary, while the strings before it can end on any
        // even offset. Aligning ahead of an item, not after it, asks for no padding behind the
        // last one.
        r.AlignDword();
        ItemTemplate item;
        r.Get<DWORD>(); // help id
        item.exStyle = r.Get<DWORD>();
        item.style = r.Get<DWORD>();
        item.x = r.Get<short>();
        item.y = r.Get<short>();
        item.cx = r.Get<short>();
        item.cy = r.Get<short>();
        item.id = r.Get<DWORD>();
        item.cls = r.NameOrOrdinal();
        item.title = r.NameOrOrdinal();
        // Creation data follows the item; its length word does not count itself, so exactly this
        // many bytes are stepped over.
        WORD extra = r.Get<WORD>();
        r.Skip(extra);
        d->items.push_back(item);
    }
    // One test covers every read above because the failure flag is never reset. On failure *d may
    // be partly filled.
    if (!r.Ok())
        return ::testing::AssertionFailure() << "dialog " << id << " is cut short";
    return ::testing::AssertionSuccess();
}

// The window class a control of this kind is made of: predefined ordinals or names.
bool ClassMatches(LayoutKind kind, const Field& cls)
{
    // These starting values are the answer for LK_STATIC and LK_ICON, whose cases change nothing.
    const char* name = "Static";
    WORD ordinal = 0x0082;
    switch (kind) {
    case LK_PUSHBUTTON:
    case LK_DEFPUSHBUTTON:
    case LK_CHECKBOX:
    case LK_RADIOBUTTON:
    case LK_GROUPBOX:
        name = "Button";
        ordinal = 0x0080;
        break;
    case LK_EDIT:
        name = "Edit";
        ordinal = 0x0081;
        break;
    case LK_LISTVIEW:
        name = "SysListView32";
        // 0 marks a class that has no predefined ordinal: an ordinal field is then refused, and
        // only the name can match.
        ordinal = 0;
        break;
    case LK_STATIC:
    case LK_ICON: break;
    case LK_COMBOBOX:
        name = "ComboBox";
        ordinal = 0x0085;
        break;
    case LK_UPDOWN:
        name = "msctls_updown32";
        ordinal = 0;
        break;
    }
    if (cls.isOrdinal)
        return ordinal && cls.ordinal == ordinal;
    // Window class names ignore case, so "BUTTON" and "Button" are the same class.
    return _stricmp(cls.text.c_str(), name) == 0;
}

// An ASSERT that fails here leaves only this function, so the caller still goes on to compare the
// next dialog.
void ExpectDialogAsLayout(const LayoutDialog& layout)
{
    DialogTemplate d;
    ASSERT_TRUE(ReadDialog(layout.id, &d));
    SCOPED_TRACE(layout.idName);
    EXPECT_EQ(layout.style, d.style);
    EXPECT_EQ(layout.exStyle, d.exStyle);
    EXPECT_EQ(layout.x, d.x);
    EXPECT_EQ(layout.y, d.y);
    EXPECT_EQ(layout.w, d.cx);
    EXPECT_EQ(layout.h, d.cy);
    // Menu and class must both be the plain 0 word: no menu, and the standard dialog class.
    EXPECT_FALSE(d.menu.isOrdinal || !d.menu.text.empty());
    EXPECT_FALSE(d.cls.isOrdinal || !d.cls.text.empty());
    EXPECT_EQ(layout.caption, d.caption);
    EXPECT_EQ(layout.fontPoints, d.points);
    EXPECT_EQ(layout.fontWeight, d.weight);
    EXPECT_EQ(layout.fontItalic, d.italic);
    EXPECT_EQ(layout.fontCharset, d.charset);
    EXPECT_EQ(layout.fontName, d.face);
    // This has to be fatal: the loop below indexes d.items by the layout's count.
    ASSERT_EQ(layout.count, d.items.size());
    for (size_t i = 0; i < layout.count; ++i) {
        const LayoutControl& c = layout.controls[i];
        const ItemTemplate& item = d.items[i];
        SCOPED_TRACE(std::string(c.idName) + " " + c.caption);
        // Controls are paired by position, not looked up by id, because the order of the items
        // sets the tab order. The template's id is 32 bits wide, hence the cast.
        EXPECT_EQ((DWORD)c.id, item.id);
        EXPECT_EQ(c.style, item.style);
        EXPECT_EQ(c.exStyle, item.exStyle);
        EXPECT_EQ(c.x, item.x);
        EXPECT_EQ(c.y, item.y);
        EXPECT_EQ(c.w, item.cx);
        EXPECT_EQ(c.h, item.cy);
        EXPECT_TRUE(ClassMatches(c.kind, item.cls)) << (item.cls.isOrdinal ? "ordinal" : item.cls.text);
        // An icon control names its picture by ordinal in the title field; the other kinds carry
        // their caption there.
        if (c.kind == LK_ICON) {
            EXPECT_TRUE(item.title.isOrdinal);
            EXPECT_EQ(c.icon, item.title.ordinal);
        } else {
            EXPECT_FALSE(item.title.isOrdinal);
            EXPECT_EQ(c.caption, item.title.text);
        }
    }
}

TEST(Win32Resources, DialogTemplatesAreTheLayoutTable)
{
    ExpectDialogAsLayout(AboutDialogLayout());
    ExpectDialogAsLayout(MainDialogLayout());
}

// Returning TRUE continues the enumeration, so a second language is collected too instead of being
// hidden behind the first.
BOOL CALLBACK CountLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param)
{
    reinterpret_cast<std::vector<WORD>*>(param)->push_back(language);
    return TRUE;
}

TEST(Win32Resources, EveryResourceIsInChineseOnly)
{
    struct {
        LPCWSTR type;
        LPCWSTR name;
    } resources[] = {
        {RT_DIALOG, MAKEINTRESOURCEW(IDD_ABOUTBOX)},
        {RT_DIALOG, MAKEINTRESOURCEW(IDD_HIDBENCH_DIALOG)},
        {RT_GROUP_ICON, MAKEINTRESOURCEW(IDR_MAINFRAME)},
        // String 101 lives in block 101 / 16 + 1.
        {RT_STRING, MAKEINTRESOURCEW(IDS_ABOUTBOX / 16 + 1)},
        {RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO)},
    };
    for (const auto& r : resources) {
        std::vector<WORD> languages;
        EnumResourceLanguagesW(GetModuleHandleW(nullptr), r.type, r.name, CountLanguage,
                               reinterpret_cast<LONG_PTR>(&languages));
        // A missing resource leaves the list empty and an extra language makes it longer; either
        // differs from the single expected entry.
        EXPECT_EQ(std::vector<WORD>{kChinese}, languages)
            << "type " << (ULONG_PTR)r.type << " name " << (ULONG_PTR)r.name;
    }
}

TEST(Win32Resources, AboutMenuStringAndIcon)
{
    const wchar_t* text = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the string inside the resource and
    // returns its length. That text is not zero-terminated, so the length must go along with it.
    int length = LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUTBOX, reinterpret_cast<LPWSTR>(&text), 0);
    ASSERT_GT(length, 0);
    EXPECT_EQ(TXT_ABOUT_MENU, Utf8(text, (size_t)length));

    // The icon group: a 32x32 and a 16x16 picture, 16 colours each.
    DWORD size = 0;
    const BYTE* group = Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(IDR_MAINFRAME), &size);
    ASSERT_NE(nullptr, group);
    // The group is a directory: a header of three words, then 14 bytes for each picture. The
    // unnamed reads below only move past fields that are not checked.
    CReader r(group, size);
    r.Get<WORD>();
    EXPECT_EQ(1, r.Get<WORD>()); // icons, not cursors
    WORD count = r.Get<WORD>();
    ASSERT_EQ(2, count);
    std::vector<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        BYTE w = r.Get<BYTE>(), h = r.Get<BYTE>(), colours = r.Get<BYTE>();
        r.Get<BYTE>();
        r.Get<WORD>();
        WORD bits = r.Get<WORD>();
        r.Get<DWORD>();
        r.Get<WORD>();
        EXPECT_EQ(w, h);
        EXPECT_EQ(16, colours);
        // 4 bits per pixel give 2^4 = 16 colours, in agreement with the colour count above.
        EXPECT_EQ(4, bits);
        sizes.push_back(w);
    }
    EXPECT_EQ((std::vector<int>{32, 16}), sizes);
    for (int side : {32, 16}) {
        // The directory only lists the pictures; loading each size shows that the picture itself
        // is there. Without LR_SHARED the handle belongs to the test, which destroys it.
        HICON icon = (HICON)LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, side,
                                       side, 0);
        EXPECT_NE(nullptr, icon) << side;
        if (icon)
            DestroyIcon(icon);
    }
}

TEST(Win32Resources, VersionBlock)
{
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &handle);
    ASSERT_GT(size, 0u);
    // The pointers that VerQueryValueW hands out below point into this buffer, so it must outlive
    // them.
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
    // 1.0.0.1 today, from project() in CMakeLists.txt.
    const DWORD versionMS = MAKELONG(HIDBENCH_VERSION_MINOR, HIDBENCH_VERSION_MAJOR);
    const DWORD versionLS = MAKELONG(HIDBENCH_VERSION_TWEAK, HIDBENCH_VERSION_PATCH);
    EXPECT_EQ(versionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(versionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(versionMS, fixed->dwProductVersionMS);
    EXPECT_EQ(versionLS, fixed->dwProductVersionLS);
    // The mask says which flag bits are valid; none of those may be set, so the program is not
    // marked as a debug or prerelease build.
    EXPECT_EQ(0u, fixed->dwFileFlags & fixed->dwFileFlagsMask);
    EXPECT_EQ((DWORD)VOS__WINDOWS32, fixed->dwFileOS);
    EXPECT_EQ((DWORD)VFT_APP, fixed->dwFileType);

    WORD* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    // Four bytes are one pair of language and code page, so there is exactly one translation.
    // 0x04B0 is 1200, Unicode; the two numbers together form the 080404B0 in the string keys
    // below.
    ASSERT_EQ(4u, length);
    EXPECT_EQ(0x0804, translation[0]);
    EXPECT_EQ(0x04B0, translation[1]);

    struct {
        const wchar_t* name;
        const char* value;
    } strings[] = {
        {L"CompanyName", ""},
        {L"FileDescription", "HidBench Microsoft 基础类应用程序"},
        {L"FileVersion", HIDBENCH_VERSION_RC_TEXT},
        {L"InternalName", "HidBench"},
        {L"LegalTrademarks", ""},
        {L"OriginalFilename", "HidBench.EXE"},
        {L"ProductName", "HidBench 应用程序"},
        {L"ProductVersion", HIDBENCH_VERSION_RC_TEXT},
    };
    for (const auto& s : strings) {
        std::wstring key = std::wstring(L"\\StringFileInfo\\080404B0\\") + s.name;
        wchar_t* value = nullptr;
        length = 0;
        BOOL found = VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length);
        // Not fatal, so that one missing string does not keep the rest of the table from being
        // checked.
        EXPECT_TRUE(found) << Utf8(s.name, wcslen(s.name));
        // An empty value may come back as no text at all.
        std::string text = found && value ? Utf8(value, wcsnlen(value, length)) : std::string();
        EXPECT_EQ(s.value, text) << Utf8(s.name, wcslen(s.name));
    }
}

#if defined(HIDBENCH_EXE) && defined(HIDBENCH_CLI_EXE)
// A path from the build machine as Windows names it: Wine shows the root of the file
// system as drive Z:.
std::wstring WindowsPath(const std::string& path)
{
    std::wstring w = path[0] == '/' ? L"Z:" : L"";
    // "/opt/a.exe" becomes "Z:\opt\a.exe". Each byte turns into one wide character, which suits
    // ASCII paths; the cast through unsigned char avoids sign extension.
    for (char c : path)
        w.push_back(c == '/' ? L'\\' : (wchar_t)(unsigned char)c);
    return w;
}

// Both programs carry the manifest (resource type 24, id 1) that the loader reads: themed
// controls, system DPI awareness, the Windows versions they know and no elevation. The
// loader's own parser must accept it and give common controls 6 in its context.
TEST(Win32Resources, ApplicationManifestOfBothPrograms)
{
    for (const char* exe : {HIDBENCH_EXE, HIDBENCH_CLI_EXE}) {
        SCOPED_TRACE(exe);
        const std::wstring path = WindowsPath(exe);
        // Mapped as data, the program is not run and its imports are not resolved; only its
        // resources can be read.
        HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(nullptr, module);
        // FindResourceW takes the name before the type, the reverse of FindResourceExW in
        // Resource().
        HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
        ASSERT_NE(nullptr, found);
        std::string xml(static_cast<const char*>(LockResource(LoadResource(module, found))),
                        SizeofResource(module, found));
        // The text was copied into xml first, because the resource pointer is invalid once the
        // module is freed.
        FreeLibrary(module);
        for (const char* part : {
                 "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                 "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>", "<dpiAware>true</dpiAware>",
                 "<supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/>", // Vista
                 "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>", // 7
                 "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>", // 8
                 "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>", // 8.1
                 "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>", // 10 and 11
             })
            EXPECT_NE(std::string::npos, xml.find(part)) << part;

        ACTCTXW request = {};
        request.cbSize = sizeof request;
        // Without this flag lpResourceName would be ignored.
        request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        request.lpSource = path.c_str();
        request.lpResourceName = MAKEINTRESOURCEW(1);
        HANDLE context = CreateActCtxW(&request);
        // CreateActCtxW reports failure with INVALID_HANDLE_VALUE, not with null.
        ASSERT_NE(INVALID_HANDLE_VALUE, context) << GetLastError();
        wchar_t value[16] = {};
        SIZE_T written = 0;
        EXPECT_TRUE(QueryActCtxSettingsW(0, context, nullptr, L"dpiAware", value, 16, &written));
        EXPECT_EQ(std::wstring(L"true"), value);

        // Inside the context comctl32.dll is the side-by-side assembly of version 6 (Wine's
        // copy answers DllGetVersion with 5, so its folder tells).
        ULONG_PTR cookie = 0;
        ASSERT_TRUE(ActivateActCtx(context, &cookie));
        // A bare file name is resolved through the active context, so this load must come between
        // activation and deactivation.
        HMODULE controls = LoadLibraryW(L"comctl32.dll");
        ASSERT_NE(nullptr, controls);
        wchar_t loaded[MAX_PATH] = {};
        GetModuleFileNameW(controls, loaded, MAX_PATH);
        std::string folder = Utf8(loaded, wcslen(loaded));
        for (char& c : folder)
            c = (char)tolower((unsigned char)c);
        EXPECT_NE(std::string::npos, folder.find("\\winsxs\\x86_microsoft.windows.common-controls_6595b64144ccf1df_6."))
            << folder;
        FreeLibrary(controls);
        // The cookie ends exactly the activation made above. It comes before the release, and
        // keeps this program's context from being active for the next one in the loop.
        DeactivateActCtx(0, cookie);
        ReleaseActCtx(context);
    }
}
#endif

} // namespace
