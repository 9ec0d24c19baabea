#include "sim/mifare_card.h"

const unsigned char MIFARE_FOREIGN_KEY_A[6] = {0x3E, 0x5A, 0x71, 0x0C, 0x96, 0xB2};

namespace {

const unsigned char kTransportKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const unsigned char kForeignKeyB[6] = {0x8B, 0x14, 0xD2, 0x6F, 0x05, 0xC7};
// Data blocks C1C2C3 = 000 (read and write with key A), trailer 001: the transport setting.
const unsigned char kTransportAccess[4] = {0xFF, 0x07, 0x80, 0x69};
// Data blocks 010 (read only), trailer 001.
const unsigned char kReadOnlyAccess[4] = {0x8F, 0x07, 0x87, 0x69};

const int KEY_A = 1, KEY_B = 2;

bool IsTrailer(int block)
{
    return block % 4 == 3;
}

// The access bits are stored with an inverted copy; a sector whose copies disagree
// refuses every access.
bool AccessBitsValid(const unsigned char* access)
{
    unsigned c1 = access[1] >> 4, c2 = access[2] & 0x0F, c3 = access[2] >> 4;
    return (access[0] & 0x0F) == (~c1 & 0x0F) && (access[0] >> 4) == (~c2 & 0x0F) && (access[1] & 0x0F) == (~c3 & 0x0F);
}

int ConditionOf(const unsigned char* access, int blockInSector)
{
    int c1 = (access[1] >> (4 + blockInSector)) & 1;
    int c2 = (access[2] >> blockInSector) & 1;
    int c3 = (access[2] >> (4 + blockInSector)) & 1;
    return c1 << 2 | c2 << 1 | c3;
}

// Keys that may read and write a data block under condition C1C2C3.
int DataRead(int c)
{
    return c == 7 ? 0 : (c == 3 || c == 5) ? KEY_B : KEY_A | KEY_B;
}
int DataWrite(int c)
{
    switch (c) {
    case 0: return KEY_A | KEY_B;
    case 4:
    case 6:
    case 3: return KEY_B;
    default: return 0;
    }
}

// Sector trailer: who may write key A / the access bits / key B, and who may read key B.
int TrailerKeyWrite(int c)
{
    return (c == 0 || c == 1) ? KEY_A : (c == 4 || c == 3) ? KEY_B : 0;
}
int TrailerAccessWrite(int c)
{
    return c == 1 ? KEY_A : (c == 3 || c == 5) ? KEY_B : 0;
}
int TrailerKeyBRead(int c)
{
    return (c == 0 || c == 2 || c == 1) ? KEY_A : 0;
}

} // namespace

CMifareCard::CMifareCard(unsigned int uidValue, MifareCardKind kind) : m_kind(kind)
{
    for (int i = 0; i < 4; ++i)
        m_uid[i] = (unsigned char)(uidValue >> (24 - 8 * i));
    memset(m_blocks, 0, sizeof m_blocks);

    // Manufacturer block: UID, its check byte, SAK, ATQA and the maker's data.
    unsigned char* b0 = m_blocks[0];
    memcpy(b0, m_uid, 4);
    b0[4] = (unsigned char)(m_uid[0] ^ m_uid[1] ^ m_uid[2] ^ m_uid[3]);
    b0[5] = MIFARE_SAK;
    b0[6] = (unsigned char)(MIFARE_ATQA & 0xFF);
    b0[7] = (unsigned char)(MIFARE_ATQA >> 8);
    const unsigned char maker[8] = {0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69};
    memcpy(b0 + 8, maker, 8);

    for (int sector = 0; sector < 16; ++sector) {
        unsigned char* trailer = m_blocks[sector * 4 + 3];
        bool foreign = kind == MIFARE_FOREIGN_KEY;
        memcpy(trailer, foreign ? MIFARE_FOREIGN_KEY_A : kTransportKey, 6);
        memcpy(trailer + 6, kind == MIFARE_WRITE_PROTECTED ? kReadOnlyAccess : kTransportAccess, 4);
        memcpy(trailer + 10, foreign ? kForeignKeyB : kTransportKey, 6);
    }
}

void CMifareCard::Drop()
{
    m_state = m_wasHalted ? MIFARE_HALT : MIFARE_IDLE;
    m_authSector = -1;
}

void CMifareCard::Halt()
{
    m_state = MIFARE_HALT;
    m_wasHalted = true;
    m_authSector = -1;
}

void CMifareCard::PowerOff()
{
    m_state = MIFARE_IDLE;
    m_wasHalted = false;
    m_authSector = -1;
}

int CMifareCard::Request(unsigned char code, unsigned short* atqa)
{
    bool wakes = m_state == MIFARE_HALT   ? code == MIFARE_WUPA
                 : m_state == MIFARE_IDLE ? (code == MIFARE_WUPA || code == MIFARE_REQA)
                                          : false;
    if (!wakes) {
        // An awake card takes a request as a stray command and goes back to sleep; the
        // next request wakes it again.
        if (m_state != MIFARE_HALT)
            Drop();
        return 0;
    }
    m_wasHalted = m_state == MIFARE_HALT;
    m_state = MIFARE_READY;
    m_authSector = -1;
    if (atqa)
        *atqa = MIFARE_ATQA;
    return 1;
}

int CMifareCard::Anticoll(unsigned char uid[4])
{
    if (m_state != MIFARE_READY) {
        if (m_state == MIFARE_ACTIVE)
            Drop();
        return 0;
    }
    memcpy(uid, m_uid, 4);
    return 1;
}

int CMifareCard::Select(const unsigned char* uid, unsigned count, unsigned char* sak)
{
    if (m_state != MIFARE_READY || count != 4 || memcmp(uid, m_uid, 4) != 0) {
        if (m_state == MIFARE_READY || m_state == MIFARE_ACTIVE)
            Drop();
        return 0;
    }
    m_state = MIFARE_ACTIVE;
    if (sak)
        *sak = MIFARE_SAK;
    return 1;
}

int CMifareCard::Authenticate(unsigned char keyType, unsigned char block, const unsigned char key[6])
{
    if (m_state != MIFARE_ACTIVE)
        return 0;
    if (block >= MIFARE_BLOCKS || (keyType != MIFARE_KEY_A && keyType != MIFARE_KEY_B)) {
        Drop();
        return 0;
    }
    const unsigned char* trailer = m_blocks[block / 4 * 4 + 3];
    const unsigned char* stored = keyType == MIFARE_KEY_A ? trailer : trailer + 10;
    if (memcmp(stored, key, 6) != 0) {
        // A failed authentication leaves the card unauthenticated and asleep.
        Drop();
        return 0;
    }
    m_authSector = block / 4;
    m_authKeyType = keyType;
    return 1;
}

int CMifareCard::Condition(int block) const
{
    return ConditionOf(m_blocks[block / 4 * 4 + 3] + 6, block % 4);
}

// The key that authenticated the sector, as a KEY_ bit; none when the sector's access
// bits are damaged or key B is readable (a readable key B grants nothing).
static int UsedKey(const unsigned char* trailer, unsigned char keyType)
{
    if (!AccessBitsValid(trailer + 6))
        return 0;
    if (keyType == MIFARE_KEY_A)
        return KEY_A;
    return TrailerKeyBRead(ConditionOf(trailer + 6, 3)) ? 0 : KEY_B;
}

bool CMifareCard::MayRead(int block) const
{
    int key = UsedKey(m_blocks[block / 4 * 4 + 3], m_authKeyType);
    // A trailer always answers a read for its access bits.
    return IsTrailer(block) ? key != 0 : (DataRead(Condition(block)) & key) != 0;
}

bool CMifareCard::MayWrite(int block) const
{
    if (block == 0)
        return false; // the manufacturer block is read-only
    int key = UsedKey(m_blocks[block / 4 * 4 + 3], m_authKeyType);
    if (IsTrailer(block)) {
        int c = Condition(block);
        return ((TrailerKeyWrite(c) | TrailerAccessWrite(c)) & key) != 0;
    }
    return (DataWrite(Condition(block)) & key) != 0;
}

int CMifareCard::ReadBlock(unsigned char block, unsigned char data[16])
{
    if (m_state != MIFARE_ACTIVE)
        return 0;
    if (block >= MIFARE_BLOCKS || m_authSector != block / 4 || !MayRead(block)) {
        Drop();
        return 0;
    }
    memcpy(data, m_blocks[block], 16);
    if (IsTrailer(block)) {
        // Key A never reads back; key B only where the access bits let key A read it.
        memset(data, 0, 6);
        int key = UsedKey(m_blocks[block], m_authKeyType);
        if (!(TrailerKeyBRead(Condition(block)) & key))
            memset(data + 10, 0, 6);
    } else if (m_kind == MIFARE_BAD_READBACK && block != 0) {
        data[0] ^= 0x10;
    }
    return 1;
}

int CMifareCard::WriteBlock(unsigned char block, const unsigned char data[16])
{
    if (m_state != MIFARE_ACTIVE)
        return 0;
    if (block >= MIFARE_BLOCKS || m_authSector != block / 4 || !MayWrite(block)) {
        Drop();
        return 0;
    }
    if (!IsTrailer(block)) {
        memcpy(m_blocks[block], data, 16);
        return 1;
    }
    // A trailer takes the parts that the authenticating key may write; new access bits
    // must be well formed, or the sector would lock itself for good.
    unsigned char* trailer = m_blocks[block];
    int c = Condition(block);
    int key = UsedKey(trailer, m_authKeyType);
    if ((TrailerAccessWrite(c) & key) && !AccessBitsValid(data + 6)) {
        Drop();
        return 0;
    }
    if (TrailerKeyWrite(c) & key) {
        memcpy(trailer, data, 6);
        memcpy(trailer + 10, data + 10, 6);
    }
    if (TrailerAccessWrite(c) & key)
        memcpy(trailer + 6, data + 6, 4);
    return 1;
}
