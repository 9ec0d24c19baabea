// One of the maker's HID devices, named by vendor and product id: finds it among the
// keyboard device interfaces, checks its identity and keeps the open handle with its caps.
#pragma once

#include <string>

#include "platform/platform.h"

class CHidDevice {
public:
    explicit CHidDevice(CHidPlatform& platform);
    virtual ~CHidDevice();

    CHidDevice(const CHidDevice&) = delete;
    CHidDevice& operator=(const CHidDevice&) = delete;

    void SetIds(unsigned short vendorId, unsigned short productId);
    // The open handle of the first matching device, or INVALID_HANDLE_VALUE. Fills m_caps
    // on the way; does not store the handle.
    HANDLE FindDevice();
    void ReadCaps(HANDLE h);

    // Closes m_hDevice if it holds an open handle, then m_hDevice = FindDevice().
    HANDLE Relookup();
    // Closes m_hDevice if it holds an open handle and leaves INVALID_HANDLE_VALUE there.
    void CloseIfOpen();

    CHidPlatform& Platform() { return *m_platform; }

    // Why the last lookup passed over a device of these ids that it could not open, as
    // "PATH: reason"; empty when it opened one, or met none that failed to open. A device
    // of another release is no failure.
    const std::string& LookupError() const { return m_lookupError; }

    HANDLE m_hDevice;
    HIDP_CAPS m_caps;
    HANDLE m_hMutex;
    unsigned short m_vendorId;
    unsigned short m_productId;

private:
    CHidPlatform* m_platform;
    std::string m_lookupError;
};

// The release number that both devices carry.
const unsigned short HIDBENCH_DEVICE_RELEASE = 0x0100;
const unsigned short HIDBENCH_VENDOR_ID = 0x4113;
const unsigned short HIDBENCH_READER_PID = 0x00F0;
const unsigned short HIDBENCH_CONVERTER_PID = 0x00F1;
