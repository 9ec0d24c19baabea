/*
 * Ties the one shared m_frame to a device and its frame format. Replies are received into the
 * buffer the request was built in, so a command must take its results out before the next frame is
 * prepared.
 */
#include "commands/device_core.h"

#include <cstring>

const unsigned char HIDBENCH_TRANSPORT_KEY[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

CDeviceCore::CDeviceCore(CHidPlatform& platform, CClock& clock)
    : m_reader(platform), m_converter(platform), m_clock(clock)
{
    memset(m_frame, 0, sizeof m_frame);
    memset(m_gidKey, 0, sizeof m_gidKey);
}

CDeviceCore::~CDeviceCore()
{
    memset(m_gidKey, 0, sizeof m_gidKey);
}

int CDeviceCore::SendReaderFrame()
{
    return SendFrame(m_reader, m_frame, READER_FRAME);
}
int CDeviceCore::ReceiveReaderFrame()
{
    return ReceiveFrame(m_reader, m_frame, READER_FRAME);
}
int CDeviceCore::WaitReaderReply()
{
    return WaitReply(m_reader, m_frame, READER_FRAME, m_clock);
}
int CDeviceCore::SendConverterFrame()
{
    return SendFrame(m_converter, m_frame, CONVERTER_FRAME);
}
int CDeviceCore::ReceiveConverterFrame()
{
    return ReceiveFrame(m_converter, m_frame, CONVERTER_FRAME);
}
int CDeviceCore::WaitConverterReply()
{
    return WaitReply(m_converter, m_frame, CONVERTER_FRAME, m_clock);
}

// The GID writes return 0 until this has been called. The 8 bytes are copied, so the caller may
// clear its own array.
void CDeviceCore::SetGidKey(const unsigned char key[8])
{
    memcpy(m_gidKey, key, sizeof m_gidKey);
    m_hasGidKey = true;
}
