#include "link/hid_device.h"

#include <cstdio>
#include <cstring>

namespace {
const char kMutexName[] = "IID_MutexToProtectUSBIssue";
const unsigned long kNameSize = 260;
} // namespace

CHidDevice::CHidDevice(CHidPlatform& platform)
    : m_hDevice(0), m_hMutex(0), m_vendorId(HIDBENCH_VENDOR_ID), m_productId(HIDBENCH_READER_PID),
      m_platform(&platform)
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
    if (!m_platform->OpenInterfaceList()) {
        m_lookupError = "the device list: " + m_platform->LastError();
        return INVALID_HANDLE_VALUE;
    }

    char pattern[32];
    snprintf(pattern, sizeof pattern, "vid_%04x&pid_%04x", m_vendorId, m_productId);

    HANDLE found = INVALID_HANDLE_VALUE;
    for (unsigned long index = 0;; ++index) {
        char name[kNameSize];
        // Any enumeration error ends the search, even if later names would match.
        if (!m_platform->EnumInterface(index, name, kNameSize))
            break;
        name[kNameSize - 1] = '\0';
        m_platform->LowerName(name);
        if (!strstr(name, pattern))
            continue;
        std::string path = m_platform->InterfacePath(name);
        HANDLE h = OpenDevicePath(path.c_str());
        if (h != INVALID_HANDLE_VALUE) {
            found = h;
            m_lookupError.clear();
            break;
        }
    }
    m_platform->CloseInterfaceList();
    return found;
}

HANDLE CHidDevice::OpenDevicePath(const char* path)
{
    HANDLE h = m_platform->OpenPath(path);
    if (h == INVALID_HANDLE_VALUE) {
        m_lookupError = std::string(path) + ": " + m_platform->LastError();
        return INVALID_HANDLE_VALUE;
    }

    HIDD_ATTRIBUTES attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.Size = HIDBENCH_ATTRIBUTES_SIZE;
    int read = m_platform->GetAttributes(h, &attributes);
    if (!read)
        m_lookupError = std::string(path) + ": " + m_platform->LastError();
    if (!read || attributes.VendorID != m_vendorId || attributes.ProductID != m_productId ||
        attributes.VersionNumber != HIDBENCH_DEVICE_RELEASE) {
        m_platform->CloseDevice(h);
        return INVALID_HANDLE_VALUE;
    }
    ReadCaps(h);
    m_platform->CloseDevice(h);
    h = m_platform->OpenPath(path);
    if (h == INVALID_HANDLE_VALUE)
        m_lookupError = std::string(path) + ": " + m_platform->LastError();
    return h;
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
