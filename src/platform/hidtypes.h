// Handle and HID record types of the Windows HID class driver. On Windows they come from
// the SDK; elsewhere the same names stand for the same shapes, so the device code reads
// the same on every platform.
#pragma once

#include <cstdint>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The MinGW HID headers carry no extern "C" guard.
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
#else
typedef void* HANDLE;
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

struct HIDD_ATTRIBUTES {
    uint32_t Size;
    uint16_t VendorID;
    uint16_t ProductID;
    uint16_t VersionNumber;
};

struct HIDP_CAPS {
    uint16_t Usage;
    uint16_t UsagePage;
    uint16_t InputReportByteLength;
    uint16_t OutputReportByteLength;
    uint16_t FeatureReportByteLength;
    uint16_t Reserved[17];
    uint16_t NumberLinkCollectionNodes;
    uint16_t NumberInputButtonCaps;
    uint16_t NumberInputValueCaps;
    uint16_t NumberInputDataIndices;
    uint16_t NumberOutputButtonCaps;
    uint16_t NumberOutputValueCaps;
    uint16_t NumberOutputDataIndices;
    uint16_t NumberFeatureButtonCaps;
    uint16_t NumberFeatureValueCaps;
    uint16_t NumberFeatureDataIndices;
};
#endif

// What HIDD_ATTRIBUTES.Size is set to before the attributes are asked for: the record's
// size, as the HID class driver checks it.
const unsigned long HIDBENCH_ATTRIBUTES_SIZE = 12;
static_assert(sizeof(HIDD_ATTRIBUTES) == HIDBENCH_ATTRIBUTES_SIZE, "HIDD_ATTRIBUTES has the driver's layout");

// A handle that holds an open device: neither "never looked up" (0) nor "not found".
inline bool IsOpenHandle(HANDLE h)
{
    return h != 0 && h != INVALID_HANDLE_VALUE;
}
