// The platform on Linux: hidapi over hidraw. The keyboard interfaces come from
// hid_enumerate, named so that they read like the Windows interface keys the lookup
// expects; the capabilities come from the report descriptor in sysfs.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

// The file whose shared lock stands for the named mutex `name`: one per user. Empty for a
// name that cannot be a file name.
std::string NamedMutexPath(const char* name);

class CHidapiPlatform : public CHidPlatform {
public:
    CHidapiPlatform();
    ~CHidapiPlatform() override;

    CHidapiPlatform(const CHidapiPlatform&) = delete;
    CHidapiPlatform& operator=(const CHidapiPlatform&) = delete;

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
    bool m_initialised;
    bool m_listOpen;
    // Snapshot of the last enumeration: interface names in hidapi's order.
    std::vector<std::string> m_names;
    // Lower-cased name to hidraw path; paths are case-sensitive here, unlike on Windows.
    std::map<std::string, std::string> m_pathByLowerName;
    // Every handle this platform opened, with its path, so that a stale or foreign handle
    // fails instead of reaching hidapi.
    std::map<HANDLE, std::string> m_openPaths;
    std::string m_lastError;
};
