// The GID commands of reader and converter. Each write seals the current local time
// afresh, so a record is never replayed from an earlier write.
#include "commands/device_core.h"

#include <cstring>

#include "commands/command_bytes.h"
#include "commands/gid.h"
#include "link/crc8.h"

namespace {

// The device stores the plain block with each half reversed; this gives the value's
// memory image back.
void ImageFromStored(const unsigned char* stored, unsigned char* value)
{
    for (int i = 0; i < 4; ++i) {
        value[i] = stored[3 - i];
        value[4 + i] = stored[7 - i];
    }
}

} // namespace

int CDeviceCore::ReaderWriteGid()
{
    DATE now;
    if (!m_hasGidKey || !GidTimeValue(m_clock, &now))
        return 0;
    m_gidWritten = now;
    unsigned char plain[8];
    GidPlainBlock(now, plain);
    m_frame[0] = 0x12;
    m_frame[1] = READER_WRITE_GID;
    GidSeal(plain, m_gidKey, m_frame + 2);
    memset(plain, 0, sizeof plain);
    if (!SendReaderFrame() || !WaitReaderReply())
        return 0;
    return m_frame[1] == READER_WRITE_GID;
}

int CDeviceCore::ReaderReadGid(unsigned char* value)
{
    m_frame[0] = 0x02;
    m_frame[1] = READER_READ_GID;
    if (!SendReaderFrame() || !WaitReaderReply() || m_frame[1] != READER_READ_GID)
        return 0;
    ImageFromStored(m_frame + 2, value);
    return 1;
}

int CDeviceCore::ConverterWriteGid()
{
    DATE now;
    if (!m_hasGidKey || !GidTimeValue(m_clock, &now))
        return 0;
    m_gidWritten = now;
    unsigned char plain[8];
    GidPlainBlock(now, plain);
    m_frame[0] = 0x01;
    m_frame[1] = CONVERTER_WRITE_GID;
    m_frame[2] = 0x10;
    GidSeal(plain, m_gidKey, m_frame + 3);
    memset(plain, 0, sizeof plain);
    m_frame[19] = Crc8(m_frame + 1, 18);
    if (!SendConverterFrame() || !WaitConverterReply())
        return 0;
    return m_frame[1] == CONVERTER_WRITE_GID;
}

int CDeviceCore::ConverterReadGid(unsigned char* value)
{
    m_frame[0] = 0x01;
    m_frame[1] = CONVERTER_READ_GID;
    m_frame[2] = 0x00;
    m_frame[3] = Crc8(m_frame + 1, 2);
    if (!SendConverterFrame() || !WaitConverterReply() || m_frame[1] != CONVERTER_READ_GID)
        return 0;
    ImageFromStored(m_frame + 3, value);
    return 1;
}
