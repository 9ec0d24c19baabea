// A MIFARE Classic 1K card as a reader sees it: 16 sectors of 4 blocks, the ISO/IEC
// 14443-3 wake-up states, per-sector authentication and the access conditions of the
// sector trailers. The crypto on the air is left out; a key either matches or not.
#pragma once

#include <cstring>

enum MifareCardKind {
    MIFARE_BLANK,           // as it leaves the factory: transport configuration
    MIFARE_FOREIGN_KEY,     // personalised with another key A: the transport key fails
    MIFARE_WRITE_PROTECTED, // data blocks read-only by their access bits
    MIFARE_BAD_READBACK     // worn memory: a block reads back other than it was written
};

enum MifareState { MIFARE_IDLE, MIFARE_READY, MIFARE_ACTIVE, MIFARE_HALT };

const unsigned short MIFARE_ATQA = 0x0004;
const unsigned char MIFARE_SAK = 0x08;
const unsigned char MIFARE_REQA = 0x26;
const unsigned char MIFARE_WUPA = 0x52;
const unsigned char MIFARE_KEY_A = 0x60;
const unsigned char MIFARE_KEY_B = 0x61;
const int MIFARE_BLOCKS = 64;

// The key A that MIFARE_FOREIGN_KEY cards carry in every sector.
extern const unsigned char MIFARE_FOREIGN_KEY_A[6];

class CMifareCard {
public:
    // uid: the four UID bytes, first byte most significant in uidValue.
    explicit CMifareCard(unsigned int uidValue, MifareCardKind kind = MIFARE_BLANK);

    // Card commands; nonzero when the card answers. A card that does not answer a
    // command falls back to idle (or halt), as a real card does.
    int Request(unsigned char code, unsigned short* atqa);
    int Anticoll(unsigned char uid[4]);
    int Select(const unsigned char* uid, unsigned count, unsigned char* sak);
    int Authenticate(unsigned char keyType, unsigned char block, const unsigned char key[6]);
    int ReadBlock(unsigned char block, unsigned char data[16]);
    int WriteBlock(unsigned char block, const unsigned char data[16]);
    void Halt();
    // Leaving the field: power is lost, the card starts idle again.
    void PowerOff();

    MifareCardKind Kind() const { return m_kind; }
    MifareState State() const { return m_state; }
    int AuthenticatedSector() const { return m_authSector; }
    const unsigned char* Uid() const { return m_uid; }
    // The stored block as it is in the memory, trailer keys included.
    const unsigned char* Block(int block) const { return m_blocks[block]; }

private:
    // Access conditions C1 C2 C3 of a block of its sector, as a 3-bit number C1C2C3.
    int Condition(int block) const;
    bool MayRead(int block) const;
    bool MayWrite(int block) const;
    void Drop();

    unsigned char m_uid[4];
    MifareCardKind m_kind;
    MifareState m_state = MIFARE_IDLE;
    bool m_wasHalted = false; // where a failed command sends the card back to
    int m_authSector = -1;
    unsigned char m_authKeyType = 0;
    unsigned char m_blocks[MIFARE_BLOCKS][16];
};
