/*
 * Converts text between UTF-8 and UTF-16, reads text out of windows and resources, and centres
 * dialogs. The functions share no state and need no order of calls. The text ones return an empty
 * string both for empty input and when Windows reports no length, so a caller cannot tell the two
 * apart.
 */
#include "ui/win32/shell_util.h"

#include <vector>

std::wstring Widen(const std::string& utf8)
{
    if (utf8.empty())
        return std::wstring();
    // This call only measures. With the byte count passed instead of -1, n leaves out a
    // terminator: the two bytes of "é" give n = 1.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &wide[0], n);
    return wide;
}

std::string Narrow(const std::wstring& wide)
{
    if (wide.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), (int)wide.size(), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string utf8((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), (int)wide.size(), &utf8[0], n, nullptr, nullptr);
    return utf8;
}

std::wstring WindowTextW(HWND window)
{
    int length = GetWindowTextLengthW(window);
    if (length <= 0)
        return std::wstring();
    // One place more for the terminator; the length may be an overestimate, so the result is cut
    // to what was copied.
    std::vector<wchar_t> buffer((size_t)length + 1);
    int copied = GetWindowTextW(window, buffer.data(), (int)buffer.size());
    return std::wstring(buffer.data(), (size_t)(copied > 0 ? copied : 0));
}

std::wstring ResourceString(HINSTANCE instance, UINT id)
{
    // With no buffer LoadStringW hands out the resource itself, which has no terminator.
    const wchar_t* text = nullptr;
    int length = LoadStringW(instance, id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text ? std::wstring(text, (size_t)length) : std::wstring();
}

void CenterDialog(HWND dialog)
{
    RECT area;
    HWND owner = GetWindow(dialog, GW_OWNER);
    // A minimized owner's rectangle is no use for centring.
    if (owner && IsWindowVisible(owner) && !IsIconic(owner)) {
        GetWindowRect(owner, &area);
    } else {
        MONITORINFO info = {};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTOPRIMARY), &info))
            return;
        area = info.rcWork;
    }
    RECT rect;
    GetWindowRect(dialog, &rect);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    int x = area.left + (area.right - area.left - width) / 2;
    int y = area.top + (area.bottom - area.top - height) / 2;
    // A dialog larger than the area keeps its caption on the screen.
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromRect(&area, MONITOR_DEFAULTTONEAREST), &info)) {
        if (x + width > info.rcWork.right)
            x = info.rcWork.right - width;
        if (y + height > info.rcWork.bottom)
            y = info.rcWork.bottom - height;
        // Left and top are checked last, so they win: width 1000 in a work area of 0 to 800 gives
        // x = -100, then -200, then 0.
        if (x < info.rcWork.left)
            x = info.rcWork.left;
        if (y < info.rcWork.top)
            y = info.rcWork.top;
    }
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
