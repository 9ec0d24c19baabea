// Small helpers of the Win32 shell: UTF-8 inside the program, UTF-16 in the windows.
#pragma once

#include <string>

#include "platform/hidtypes.h"

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);

// The whole text of a window, in UTF-16.
std::wstring WindowTextW(HWND window);
// A string of the string table, empty when it is missing.
std::wstring ResourceString(HINSTANCE instance, UINT id);
// Puts a dialog in the middle of its owner, or of the work area when it has none.
void CenterDialog(HWND dialog);
