#pragma once

// CRC-8 of converter frames: polynomial 0x07, MSB first, initial value 0, final XOR 0xFF.
unsigned char Crc8(const unsigned char* data, unsigned char count);
