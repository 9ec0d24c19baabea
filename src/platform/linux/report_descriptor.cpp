#include "platform/linux/report_descriptor.h"

#include <cstdint>
#include <cstring>

namespace {

enum { kInput, kOutput, kFeature, kKinds };

struct CGlobals {
    uint16_t usagePage;
    uint32_t reportSize;
    uint32_t reportCount;
    uint8_t reportId;
};

// Deep enough for any real device; deeper nesting is taken as a broken descriptor.
const int kPushDepth = 16;

uint32_t ItemValue(const unsigned char* data, size_t size)
{
    uint32_t v = 0;
    for (size_t i = 0; i < size; ++i)
        v |= uint32_t(data[i]) << (8 * i);
    return v;
}

} // namespace

int ParseReportDescriptor(const unsigned char* desc, size_t size, HIDP_CAPS* caps)
{
    // Bits per report, by kind and report id. A device without report ids uses id 0 only.
    uint64_t bits[kKinds][256];
    memset(bits, 0, sizeof bits);

    CGlobals globals = {0, 0, 0, 0};
    CGlobals stack[kPushDepth];
    int pushed = 0;

    // Local items: only the first usage matters here, for the collection that follows it.
    bool haveUsage = false;
    uint32_t usage = 0;
    size_t usageSize = 0;

    int depth = 0;
    long collections = 0;
    bool haveTop = false;
    uint16_t topUsage = 0, topPage = 0;

    size_t pos = 0;
    while (pos < size) {
        unsigned char prefix = desc[pos];
        if (prefix == 0xFE) {
            // Long item: no long item tags are defined; skip its data.
            if (pos + 2 >= size)
                return 0;
            size_t dataSize = desc[pos + 1];
            if (pos + 3 + dataSize > size)
                return 0;
            pos += 3 + dataSize;
            continue;
        }
        size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (pos + 1 + dataSize > size)
            return 0;
        uint32_t value = ItemValue(desc + pos + 1, dataSize);
        int type = (prefix >> 2) & 3;
        int tag = prefix >> 4;
        pos += 1 + dataSize;

        if (type == 0) { // main
            int kind = -1;
            if (tag == 0x8)
                kind = kInput;
            else if (tag == 0x9)
                kind = kOutput;
            else if (tag == 0xB)
                kind = kFeature;
            if (kind >= 0) {
                uint64_t& b = bits[kind][globals.reportId];
                b += uint64_t(globals.reportSize) * globals.reportCount;
                if (b > 0xFFFFull * 8) // clamp absurd sizes; the length field has 16 bits
                    b = 0xFFFFull * 8;
            } else if (tag == 0xA) { // Collection
                if (depth == 0 && !haveTop) {
                    haveTop = true;
                    // The usage page is joined to a usage when the main item is reached,
                    // not when the usage is read: devices that write Usage before Usage
                    // Page get the later page. A four-byte usage carries its own page.
                    if (haveUsage && usageSize == 4) {
                        topPage = uint16_t(usage >> 16);
                        topUsage = uint16_t(usage);
                    } else {
                        topPage = globals.usagePage;
                        topUsage = haveUsage ? uint16_t(usage) : 0;
                    }
                }
                ++depth;
                ++collections;
            } else if (tag == 0xC) { // End Collection
                if (depth == 0)
                    return 0;
                --depth;
            }
            haveUsage = false;
        } else if (type == 1) { // global
            switch (tag) {
            case 0x0: globals.usagePage = uint16_t(value); break;
            case 0x7: globals.reportSize = value; break;
            case 0x8: globals.reportId = uint8_t(value); break;
            case 0x9: globals.reportCount = value; break;
            case 0xA:
                if (pushed == kPushDepth)
                    return 0;
                stack[pushed++] = globals;
                break;
            case 0xB:
                if (pushed == 0)
                    return 0;
                globals = stack[--pushed];
                break;
            default: break;
            }
        } else if (type == 2) { // local
            if (tag == 0x0 && !haveUsage) {
                haveUsage = true;
                usage = value;
                usageSize = dataSize;
            }
        }
    }
    if (!haveTop)
        return 0;

    uint16_t length[kKinds];
    for (int k = 0; k < kKinds; ++k) {
        uint64_t longest = 0;
        for (int id = 0; id < 256; ++id)
            if (bits[k][id] > longest)
                longest = bits[k][id];
        // Windows counts the report id byte even for devices that send none.
        uint64_t bytes = longest ? (longest + 7) / 8 + 1 : 0;
        length[k] = uint16_t(bytes > 0xFFFF ? 0xFFFF : bytes);
    }

    memset(caps, 0, sizeof *caps);
    caps->Usage = topUsage;
    caps->UsagePage = topPage;
    caps->InputReportByteLength = length[kInput];
    caps->OutputReportByteLength = length[kOutput];
    caps->FeatureReportByteLength = length[kFeature];
    caps->NumberLinkCollectionNodes = uint16_t(collections > 0xFFFF ? 0xFFFF : collections);
    return 1;
}
