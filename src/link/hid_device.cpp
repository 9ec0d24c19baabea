#include "link/hid_device.h"

#include <cstring>

#include "link/device_lookup.h"

namespace {
const char kMutexName[] = "IID_MutexToProtectUSBIssue";
} // namespace

CHidDevice::CHidDevice(CHidPlatform& platform)
    : m_hDevice(0), m_hMutex(0), m_vendorId(HIDBENCH_VENDOR_ID), m_productId(HIDBENCH_READER_PID), m_platform(&platform)
{
    memset(&m_caps, 0, sizeof m_caps);
    // Held, never waited on; a failure is of no consequence.
    m_hMutex = m_platform->CreateNamedMutex(kMutexName);
}

CHidDevice::~CHidDevice()
{
    // The program ends here; release the device as the system would.
    CloseIfOpen();
    if (m_hMutex)
        m_platform->CloseNamedMutex(m_hMutex);
}

void CHidDevice::SetIds(unsigned short vendorId, unsigned short productId)
{
    m_vendorId = vendorId;
    m_productId = productId;
}

HANDLE CHidDevice::FindDevice()
{
    m_lookupError.clear();
    const CDeviceId id = {m_vendorId, m_productId};
    HANDLE found = INVALID_HANDLE_VALUE;
    int listed = LookupDevices(*m_platform, &id, 1, [&](CFoundDevice& d) {
        if (d.handle != INVALID_HANDLE_VALUE) {
            ReadCaps(d.handle);
            // The handle kept is a second open of the checked path; a path that will not
            // open again passes the lookup on to the next match.
            m_platform->CloseDevice(d.handle);
            d.handle = INVALID_HANDLE_VALUE;
            found = m_platform->OpenPath(d.path.c_str());
        }
        if (found == INVALID_HANDLE_VALUE) {
            m_lookupError = d.path + ": " + m_platform->LastError();
            return false;
        }
        m_lookupError.clear();
        return true;
    });
    if (!listed)
        m_lookupError = "the device list: " + m_platform->LastError();
    return found;
}

void CHidDevice::ReadCaps(HANDLE h)
{
    HIDP_CAPS caps;
    memcpy(&caps, &m_caps, sizeof caps);
    if (m_platform->GetCaps(h, &caps))
        memcpy(&m_caps, &caps, sizeof caps);
}

void CHidDevice::CloseIfOpen()
{
    if (IsOpenHandle(m_hDevice)) {
        m_platform->CloseDevice(m_hDevice);
        m_hDevice = INVALID_HANDLE_VALUE;
    }
}

HANDLE CHidDevice::Relookup()
{
    CloseIfOpen();
    m_hDevice = FindDevice();
    return m_hDevice;
}
