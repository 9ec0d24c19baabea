#include "link/frame.h"

#include <cstring>

namespace {

// Only bytes 1 to 8 carry frame bytes, but the HID call moves the device's whole declared
// report length, so the buffer is never shorter than that length.
const unsigned long kMaxReport = 65536;

unsigned long ReportLength(const CHidDevice& device)
{
    return device.m_caps.FeatureReportByteLength;
}

// A frame longer than the buffer is cut where the buffer ends: the device gets the
// frame's first 120 bytes, and a reply is read as far as it fits.
unsigned ReportsFor(unsigned length)
{
    unsigned reports = length <= 8 ? 1 : (length + 7) / 8;
    return reports < FRAME_REPORTS ? reports : FRAME_REPORTS;
}

struct ReportBuffer {
    unsigned char bytes[kMaxReport];
    unsigned long length;
    explicit ReportBuffer(unsigned long declared) : length(declared)
    {
        // Zeroed once so nothing of the stack reaches the device past byte 8.
        memset(bytes, 0, declared < 9 ? 9 : declared);
    }
};

} // namespace

unsigned FrameLength(const unsigned char* frame, FrameKind kind)
{
    if (kind == CONVERTER_FRAME && frame[0] == 0x01)
        return (unsigned)frame[2] + 4;
    return frame[0];
}

int SendFrame(CHidDevice& device, const unsigned char* frame, FrameKind kind)
{
    ReportBuffer report(ReportLength(device));
    report.bytes[0] = 0x00;
    unsigned reports = ReportsFor(FrameLength(frame, kind));
    for (unsigned k = 0; k < reports; ++k) {
        memcpy(report.bytes + 1, frame + 8 * k, 8);
        if (!device.Platform().SetFeature(device.m_hDevice, report.bytes, report.length))
            return 0;
    }
    return 1;
}

int ReceiveFrame(CHidDevice& device, unsigned char* frame, FrameKind kind)
{
    memset(frame, 0, FRAME_SIZE);
    ReportBuffer report(ReportLength(device));
    report.bytes[0] = 0x00;
    if (!device.Platform().GetFeature(device.m_hDevice, report.bytes, report.length))
        return 0;
    memcpy(frame, report.bytes + 1, 8);
    if (frame[0] == 0xFF)
        return 1; // not ready: the rest of the report means nothing

    unsigned reports = ReportsFor(FrameLength(frame, kind));
    for (unsigned k = 1; k < reports; ++k) {
        report.bytes[0] = 0x00;
        if (!device.Platform().GetFeature(device.m_hDevice, report.bytes, report.length))
            return 0;
        memcpy(frame + 8 * k, report.bytes + 1, 8);
    }
    return 1;
}

int WaitReply(CHidDevice& device, unsigned char* frame, FrameKind kind, CClock& clock)
{
    for (int attempt = 1;; ++attempt) {
        if (!ReceiveFrame(device, frame, kind))
            return 0;
        bool ready = frame[0] != 0xFF && !(kind == CONVERTER_FRAME && frame[0] == 0x00);
        if (ready)
            return 1;
        clock.Sleep(kind == CONVERTER_FRAME ? CONVERTER_WAIT_MS : READER_WAIT_MS);
        if (attempt == FRAME_WAIT_ATTEMPTS)
            return 0;
    }
}
