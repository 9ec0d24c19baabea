// The one seam between the device code and the system: it stands where the registry,
// hid.dll and CreateFile stand on Windows. Every backend (Win32, hidapi on Linux, the
// simulated bus) implements it; CHidDevice::FindDevice is written once over it.
#pragma once

#include <string>

#include "platform/hidtypes.h"

class CHidPlatform {
public:
    virtual ~CHidPlatform() {}

    // The device interfaces of the keyboard class, in lookup order. On Windows this is the
    // class key in the registry: Open is RegOpenKeyExA, Enum is RegEnumKeyA (nonzero while
    // index names an interface whose name fits into size bytes; zero ends the search),
    // Close is RegCloseKey.
    virtual int OpenInterfaceList() = 0;
    virtual int EnumInterface(unsigned long index, char* name, unsigned long size) = 0;
    virtual void CloseInterfaceList() = 0;

    // Lower-cases an interface name in place (the ANSI code page on Windows).
    virtual void LowerName(char* name) = 0;
    // The path to open for a lower-cased interface name ("\\?\" + name from its fifth
    // character on Windows).
    virtual std::string InterfacePath(const char* lowerName) = 0;

    // CreateFileA with access 0 and shared read/write; INVALID_HANDLE_VALUE on failure.
    virtual HANDLE OpenPath(const char* path) = 0;
    virtual void CloseDevice(HANDLE h) = 0;
    virtual int GetAttributes(HANDLE h, HIDD_ATTRIBUTES* attributes) = 0;
    // HidD_GetPreparsedData + HidP_GetCaps + HidD_FreePreparsedData. Zero when the
    // preparsed data cannot be had; caps is then left as it was.
    virtual int GetCaps(HANDLE h, HIDP_CAPS* caps) = 0;
    // HidD_SetFeature / HidD_GetFeature: report[0] is the report id, length is the
    // device's FeatureReportByteLength; the buffer holds at least length bytes.
    virtual int SetFeature(HANDLE h, unsigned char* report, unsigned long length) = 0;
    virtual int GetFeature(HANDLE h, unsigned char* report, unsigned long length) = 0;

    // A named mutex held for the lifetime of a device object (CreateMutexA on Windows).
    // Returns 0 when it cannot be had.
    virtual HANDLE CreateNamedMutex(const char* name) = 0;
    virtual void CloseNamedMutex(HANDLE h) = 0;

    // Why the last list, open, attribute, caps or feature call that failed did so, in words
    // for the operator ("permission denied: install packaging/60-hidbench.rules"), UTF-8.
    // Read it right after the failure, as GetLastError: a later failure replaces it, a
    // success leaves it. Empty until a call has failed.
    virtual std::string LastError() const = 0;
};
