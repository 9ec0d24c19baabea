// The reader's command set: each command is one request and one reply in m_frame. The
// reply carries no status; the echoed command byte is the whole success test, and the
// results sit at fixed positions whatever the reply's length byte says.
#include "commands/device_core.h"

#include "commands/command_bytes.h"

#include <cstring>

namespace {

// Sends the request already in m_frame, waits for the reply and checks the echo.
int Exchange(CDeviceCore& core, unsigned char command)
{
    if (!core.SendReaderFrame())
        return 0;
    if (!core.WaitReaderReply())
        return 0;
    return core.m_frame[1] == command;
}

} // namespace

int CDeviceCore::ReaderSignal(unsigned char b1, unsigned char b2, unsigned char b3)
{
    // The length byte says 3, yet all three bytes go out: the first report carries them.
    m_frame[0] = 0x03;
    m_frame[1] = READER_SIGNAL;
    m_frame[2] = b1;
    m_frame[3] = b2;
    m_frame[4] = b3;
    return Exchange(*this, READER_SIGNAL);
}

int CDeviceCore::ReaderSetIndicator(unsigned char mode)
{
    // The reader's indicator wiring has the two low bits the other way round.
    unsigned char indicator = (unsigned char)(((mode & 0x01) << 1) | ((mode & 0x02) >> 1));
    m_frame[0] = 0x03;
    m_frame[1] = READER_SET_INDICATOR;
    m_frame[2] = indicator;
    return Exchange(*this, READER_SET_INDICATOR);
}

int CDeviceCore::CardRequest(unsigned char code, unsigned short* atqa)
{
    m_frame[0] = 0x03;
    m_frame[1] = CARD_REQUEST;
    m_frame[2] = code;
    if (!Exchange(*this, CARD_REQUEST))
        return 0;
    if (atqa)
        *atqa = (unsigned short)(m_frame[2] | (m_frame[3] << 8));
    return 1;
}

int CDeviceCore::CardAnticoll(unsigned char* uid, unsigned char* uidLength)
{
    m_frame[0] = 0x02;
    m_frame[1] = CARD_ANTICOLL;
    if (!Exchange(*this, CARD_ANTICOLL))
        return 0;
    if (uid)
        memcpy(uid, m_frame + 2, 4);
    if (uidLength)
        *uidLength = 4;
    return 1;
}

int CDeviceCore::CardSelect(const unsigned char* uid, unsigned char count, unsigned char* sak)
{
    if (count > FRAME_SIZE - 2)
        count = FRAME_SIZE - 2;
    // The length byte is the one for a four-byte UID, the only kind the bench handles.
    m_frame[0] = 0x06;
    m_frame[1] = CARD_SELECT;
    if (count)
        memcpy(m_frame + 2, uid, count);
    if (!Exchange(*this, CARD_SELECT))
        return 0;
    if (sak)
        *sak = m_frame[2];
    return 1;
}

int CDeviceCore::CardAuthenticate(unsigned char keyType, unsigned char block, const unsigned char* key)
{
    m_frame[0] = 0x0A;
    m_frame[1] = CARD_AUTHENTICATE;
    m_frame[2] = keyType;
    m_frame[3] = block;
    memcpy(m_frame + 4, key, 6);
    return Exchange(*this, CARD_AUTHENTICATE);
}

int CDeviceCore::CardWriteBlock(unsigned char block, const unsigned char* data)
{
    m_frame[0] = 0x13;
    m_frame[1] = CARD_WRITE_BLOCK;
    m_frame[2] = block;
    memcpy(m_frame + 3, data, 16);
    return Exchange(*this, CARD_WRITE_BLOCK);
}

int CDeviceCore::CardReadBlock(unsigned char block, unsigned char* data, unsigned char* length)
{
    m_frame[0] = 0x03;
    m_frame[1] = CARD_READ_BLOCK;
    m_frame[2] = block;
    if (!Exchange(*this, CARD_READ_BLOCK))
        return 0;
    if (data)
        memcpy(data, m_frame + 2, 16);
    if (length)
        *length = 16;
    return 1;
}

int CDeviceCore::ReaderWriteParams(unsigned char address, const unsigned char* data, unsigned char count)
{
    // 117 data bytes and the three header bytes fill m_frame exactly.
    if (count == 0 || count > FRAME_SIZE - 3)
        return 0;
    m_frame[0] = (unsigned char)(count + 3);
    m_frame[1] = READER_WRITE_PARAMS;
    m_frame[2] = address;
    memcpy(m_frame + 3, data, count);
    return Exchange(*this, READER_WRITE_PARAMS);
}

int CDeviceCore::FindCard(unsigned int* uidValue)
{
    unsigned char uid[4];
    bool found = false;
    for (int attempt = 0; attempt < 2 && !found; ++attempt) {
        unsigned short atqa;
        unsigned char uidLength, sak;
        // 0x52 also wakes a card that was halted by an earlier exchange.
        found = CardRequest(0x52, &atqa) && CardAnticoll(uid, &uidLength) && CardSelect(uid, 4, &sak);
    }
    if (!found)
        return 0;
    unsigned int value = ((unsigned int)uid[0] << 24) | ((unsigned int)uid[1] << 16) | ((unsigned int)uid[2] << 8) |
                         uid[3];
    if (*uidValue == 0) {
        *uidValue = value;
        return 1;
    }
    return *uidValue == value;
}
