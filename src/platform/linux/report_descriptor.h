// What HidP_GetCaps tells about a device, worked out from its raw HID report descriptor:
// hidraw hands us the descriptor, not Windows' preparsed data.
#pragma once

#include <cstddef>

#include "platform/hidtypes.h"

// Fills Usage and UsagePage (of the first top-level collection) and the Input, Output and
// Feature report byte lengths the way Windows counts them: the longest report of the kind
// in bytes plus one for the report id, 0 when the device has no report of the kind. The
// other fields are zeroed. Returns zero, leaving caps as it was, for a descriptor that is
// cut short, pops more than it pushed, or has no top-level collection.
int ParseReportDescriptor(const unsigned char* desc, size_t size, HIDP_CAPS* caps);
