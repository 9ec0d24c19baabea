/*
 * Walks the system's HID interfaces and hands those matching a wanted id to a visitor, until it
 * returns true or the list ends. The name is matched first, then the attributes of the opened
 * device. A device that cannot be opened or queried is still visited, with an invalid handle. The
 * result 1 means the list was opened, not that a device was found.
 */
#include "link/device_lookup.h"

#include <cstdio>
#include <cstring>

#include "link/hid_device.h"

namespace {
const unsigned long kNameSize = 260;

bool IsDevice(const HIDD_ATTRIBUTES& a, const CDeviceId& id)
{
    return a.VendorID == id.vendorId && a.ProductID == id.productId && a.VersionNumber == HIDBENCH_DEVICE_RELEASE;
}
} // namespace

int LookupDevices(CHidPlatform& platform, const CDeviceId* ids, size_t count, const DeviceVisitor& visit)
{
    if (!platform.OpenInterfaceList())
        return 0;
    bool done = false;
    for (unsigned long index = 0; !done; ++index) {
        char name[kNameSize];
        if (!platform.EnumInterface(index, name, kNameSize))
            break;
        name[kNameSize - 1] = '\0';
        platform.LowerName(name);
        for (size_t i = 0; i < count && !done; ++i) {
            char pattern[32];
            // Hex digits are in lower case to match the lowered name.
            snprintf(pattern, sizeof pattern, "vid_%04x&pid_%04x", ids[i].vendorId, ids[i].productId);
            if (!strstr(name, pattern))
                continue;
            CFoundDevice found;
            found.id = i;
            found.path = platform.InterfacePath(name);
            memset(&found.attributes, 0, sizeof found.attributes);
            found.attributes.Size = HIDBENCH_ATTRIBUTES_SIZE;
            HANDLE h = platform.OpenPath(found.path.c_str());
            if (h == INVALID_HANDLE_VALUE) {
                found.handle = INVALID_HANDLE_VALUE;
                done = visit(found);
                continue;
            }
            if (!platform.GetAttributes(h, &found.attributes)) {
                // The visitor gets no handle here, so h is closed below whatever it does.
                found.handle = INVALID_HANDLE_VALUE;
                done = visit(found);
                platform.CloseDevice(h);
                continue;
            }
            if (!IsDevice(found.attributes, ids[i])) {
                platform.CloseDevice(h);
                continue;
            }
            found.handle = h;
            done = visit(found);
            // A visitor keeps the device open by setting found.handle to INVALID_HANDLE_VALUE; it
            // must then close the handle itself.
            if (found.handle != INVALID_HANDLE_VALUE)
                platform.CloseDevice(found.handle);
        }
    }
    platform.CloseInterfaceList();
    return 1;
}
