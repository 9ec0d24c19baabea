#pragma once

// DES (FIPS 46-3) on one 8-byte block. mode: low 8 bits 0x00, 0x45 or 0x65 encrypt,
// anything else decrypts. input and output may be the same storage.
void DesCrypt(const unsigned char* input, unsigned char* output, const unsigned char* key, int mode);
