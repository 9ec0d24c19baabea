// The real Windows backend, recording every path the lookup opens and the handles it holds.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/win32/win32_platform.h"

class CRecordingPlatform : public CWin32Platform {
public:
    std::vector<std::string> opened;
    std::set<HANDLE> open;
    HANDLE OpenPath(const char* path) override
    {
        opened.push_back(path);
        HANDLE h = CWin32Platform::OpenPath(path);
        if (h != INVALID_HANDLE_VALUE)
            open.insert(h);
        return h;
    }
    void CloseDevice(HANDLE h) override
    {
        open.erase(h);
        CWin32Platform::CloseDevice(h);
    }
};
