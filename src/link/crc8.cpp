/*
 * Computes the checksum with a 256-entry table built during static initialisation, so each data
 * byte costs one lookup.
 */
#include "link/crc8.h"

namespace {

struct Crc8Table {
    unsigned char entry[256];
    Crc8Table()
    {
        for (int i = 0; i < 256; ++i) {
            unsigned char crc = (unsigned char)i;
            for (int bit = 0; bit < 8; ++bit)
                crc = (unsigned char)((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
            entry[i] = crc;
        }
    }
};

const Crc8Table kTable;

} // namespace

unsigned char Crc8(const unsigned char* data, unsigned char count)
{
    unsigned char crc = 0x00;
    for (unsigned i = 0; i < count; ++i)
        crc = kTable.entry[crc ^ data[i]];
    // A count of 0 gives 0xFF; the single byte 0x01 gives 0x07 ^ 0xFF = 0xF8.
    return (unsigned char)(crc ^ 0xFF);
}
