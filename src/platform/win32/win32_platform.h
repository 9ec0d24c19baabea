// The platform on Windows: the keyboard interface keys in the registry, CreateFile and the
// HID class driver (hid.dll).
#pragma once

#include <string>

#include "platform/platform.h"

class CWin32Platform : public CHidPlatform {
public:
    CWin32Platform();
    ~CWin32Platform() override;

    CWin32Platform(const CWin32Platform&) = delete;
    CWin32Platform& operator=(const CWin32Platform&) = delete;

    int OpenInterfaceList() override;
    int EnumInterface(unsigned long index, char* name, unsigned long size) override;
    void CloseInterfaceList() override;

    void LowerName(char* name) override;
    std::string InterfacePath(const char* lowerName) override;

    HANDLE OpenPath(const char* path) override;
    void CloseDevice(HANDLE h) override;
    int GetAttributes(HANDLE h, HIDD_ATTRIBUTES* attributes) override;
    int GetCaps(HANDLE h, HIDP_CAPS* caps) override;
    int SetFeature(HANDLE h, unsigned char* report, unsigned long length) override;
    int GetFeature(HANDLE h, unsigned char* report, unsigned long length) override;

    HANDLE CreateNamedMutex(const char* name) override;
    void CloseNamedMutex(HANDLE h) override;

    std::string LastError() const override { return m_lastError; }

private:
    // A hid.dll result: nonzero, or zero with the system's reason kept.
    int Result(BOOLEAN ok);

    HKEY m_list; // the open class key, 0 while closed
    std::string m_lastError;
};
