// The lookup of the maker's devices among the keyboard device interfaces: a name that
// carries "vid_XXXX&pid_XXXX" is opened, and the device must then report those ids at the
// release both devices carry. CHidDevice::FindDevice and the command line's device list
// both walk it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/platform.h"

struct CDeviceId {
    unsigned short vendorId;
    unsigned short productId;
};

// One interface whose name carried one of the ids.
struct CFoundDevice {
    size_t id; // its index among the ids asked for
    std::string path;
    // Open, its identity checked; INVALID_HANDLE_VALUE when the path could not be opened
    // or its attributes read, so that the visitor can tell why while the reason is fresh.
    // The walk closes it after the visit unless the visitor took it (closed or kept it
    // and left INVALID_HANDLE_VALUE here).
    HANDLE handle;
    HIDD_ATTRIBUTES attributes;
};

// Returns true to end the walk.
typedef std::function<bool(CFoundDevice&)> DeviceVisitor;

// Walks the interfaces in the system's order and visits each that carries one of the
// `count` ids, except a device that reports other ids or another release, which is passed
// over. An enumeration error ends the walk, even if later names would match. Returns 0
// when the interface list could not be opened.
int LookupDevices(CHidPlatform& platform, const CDeviceId* ids, size_t count, const DeviceVisitor& visit);
