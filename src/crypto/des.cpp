// DES (FIPS 46-3) in a bit-per-byte working form: every bit is a cell holding 0 or 1, and
// the tables below are the standard's, 1-based as printed there.
#include "crypto/des.h"

namespace {

// Laid out as the standard prints them.
// clang-format off
// Initial permutation: the half that builds L0, then the half that builds R0.
const unsigned char kIpLeft[32] = {
    58, 50, 42, 34, 26, 18, 10, 2,
    60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6,
    64, 56, 48, 40, 32, 24, 16, 8,
};
// All odd positions. Entry 57 is cells[56], the top bit of the last input byte, which becomes
// r[0].
const unsigned char kIpRight[32] = {
    57, 49, 41, 33, 25, 17, 9, 1,
    59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5,
    63, 55, 47, 39, 31, 23, 15, 7,
};

// Inverse initial permutation, applied to R16 followed by L16.
const unsigned char kFp[64] = {
    40, 8, 48, 16, 56, 24, 64, 32,
    39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30,
    37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28,
    35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26,
    33, 1, 41, 9, 49, 17, 57, 25,
};

// Expansion of R from 32 to 48 cells: each row is four cells plus the neighbour on either side,
// wrapping round at 32 and 1. The cells at the row edges therefore feed two S-boxes each.
const unsigned char kE[48] = {
    32, 1, 2, 3, 4, 5,
    4, 5, 6, 7, 8, 9,
    8, 9, 10, 11, 12, 13,
    12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21,
    20, 21, 22, 23, 24, 25,
    24, 25, 26, 27, 28, 29,
    28, 29, 30, 31, 32, 1,
};

// Applied to the joined S-box outputs. It spreads the four bits of one box, so that they reach
// different boxes in the next round.
const unsigned char kP[32] = {
    16, 7, 20, 21,
    29, 12, 28, 17,
    1, 15, 23, 26,
    5, 18, 31, 10,
    2, 8, 24, 14,
    32, 27, 3, 9,
    19, 13, 30, 6,
    22, 11, 4, 25,
};

// Permuted choice 1: the half that builds C0, then the half that builds D0. Key bits
// 8, 16, ..., 64 (the parity bits) appear in neither.
const unsigned char kPc1C[28] = {
    57, 49, 41, 33, 25, 17, 9,
    1, 58, 50, 42, 34, 26, 18,
    10, 2, 59, 51, 43, 35, 27,
    19, 11, 3, 60, 52, 44, 36,
};
// Bit 4 of the key bytes is split between the halves: bytes 8 to 5 end C0 (60, 52, 44, 36) and
// bytes 4 to 1 end D0 (28, 20, 12, 4).
const unsigned char kPc1D[28] = {
    63, 55, 47, 39, 31, 23, 15,
    7, 62, 54, 46, 38, 30, 22,
    14, 6, 61, 53, 45, 37, 29,
    21, 13, 5, 28, 20, 12, 4,
};

// Permuted choice 2, over the 56 cells C followed by D.
const unsigned char kPc2[48] = {
    14, 17, 11, 24, 1, 5,
    3, 28, 15, 6, 21, 10,
    23, 19, 12, 4, 26, 8,
    16, 7, 27, 20, 13, 2,
    41, 52, 31, 37, 47, 55,
    30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53,
    46, 42, 50, 36, 29, 32,
};
// clang-format on

const unsigned char kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Indexed as [box][row][column]. Decryption undoes encryption whatever these entries are, so a
// round trip does not reveal a mistyped one; only a known test vector does.
const unsigned char kS[8][4][16] = {
    {
        {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
        {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
        {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
        {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13},
    },
    {
        {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
        {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
        {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
        {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9},
    },
    {
        {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
        {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
        {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
        {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12},
    },
    {
        {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
        {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
        {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
        {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14},
    },
    {
        {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
        {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
        {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
        {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3},
    },
    {
        {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
        {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
        {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
        {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13},
    },
    {
        {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
        {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
        {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
        {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12},
    },
    {
        {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
        {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
        {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
        {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11},
    },
};

// The one key schedule area: rewritten from the caller's key on every call, so callers
// must take turns (all of them run on the user-interface thread).
unsigned char g_subkeys[16][48];
// The key halves after each rotation. Index 0 holds the output of permuted choice 1, hence 17
// entries for 16 rounds.
unsigned char g_c[17][28];
unsigned char g_d[17][28];

// The top bit goes first, which makes the standard's bit 1 the high bit of byte 0: 0x80 becomes 1,
// 0, 0, 0, 0, 0, 0, 0.
void BytesToCells(const unsigned char* bytes, int count, unsigned char* cells)
{
    for (int i = 0; i < count; ++i)
        for (int b = 0; b < 8; ++b)
            cells[i * 8 + b] = (unsigned char)((bytes[i] >> (7 - b)) & 1);
}

// Inverse of BytesToCells. Cells must hold 0 or 1, because each is ORed in whole.
void CellsToBytes(const unsigned char* cells, int count, unsigned char* bytes)
{
    for (int i = 0; i < count; ++i) {
        unsigned char v = 0;
        for (int b = 0; b < 8; ++b)
            v = (unsigned char)((v << 1) | cells[i * 8 + b]);
        bytes[i] = v;
    }
}

// count is the length of table and dst, not of src: permuted choice 1 takes 28 of 64 cells, while
// expansion makes 48 out of 32. dst must not overlap src, or cells already written would be read
// again as input.
void Permute(const unsigned char* src, const unsigned char* table, int count, unsigned char* dst)
{
    for (int i = 0; i < count; ++i)
        dst[i] = src[table[i] - 1];
}

// Fills g_subkeys in encryption order. The same schedule serves decryption, where DesCrypt walks
// it backwards.
void ComputeKeySchedule(const unsigned char* key)
{
    unsigned char cells[64];
    BytesToCells(key, 8, cells);
    Permute(cells, kPc1C, 28, g_c[0]);
    Permute(cells, kPc1D, 28, g_d[0]);
    for (int i = 1; i <= 16; ++i) {
        int shift = kShifts[i - 1];
        for (int k = 0; k < 28; ++k) {
            // Rotates left: with a shift of 2, cell 27 takes cell 29 % 28 = 1. The sixteen shifts
            // add up to 28, a full turn, so the last halves equal the first.
            g_c[i][k] = g_c[i - 1][(k + shift) % 28];
            g_d[i][k] = g_d[i - 1][(k + shift) % 28];
        }
        // kPc2 numbers the cells of D from 29 to 56, so C has to come first.
        unsigned char cd[56];
        for (int k = 0; k < 28; ++k) {
            cd[k] = g_c[i][k];
            cd[28 + k] = g_d[i][k];
        }
        Permute(cd, kPc2, 48, g_subkeys[i - 1]);
    }
}

// The round function: expands r to 48 cells, mixes in the subkey, reduces each group of six cells
// to four through its S-box, and permutes the 32 results. r is left unchanged, as DesCrypt still
// needs it for the next L.
void CipherFunction(const unsigned char* r, const unsigned char* subkey, unsigned char* out)
{
    unsigned char x[48];
    Permute(r, kE, 48, x);
    for (int i = 0; i < 48; ++i)
        x[i] ^= subkey[i];

    unsigned char s[32];
    for (int j = 0; j < 8; ++j) {
        const unsigned char* b = x + j * 6;
        // The outer two cells choose the row and the inner four the column. For box 0, the cells 0
        // 1 1 0 1 1 give row 1 and column 13, where the table holds 5, written out as 0 1 0 1.
        int row = 2 * b[0] + b[5];
        int col = 8 * b[1] + 4 * b[2] + 2 * b[3] + b[4];
        int v = kS[j][row][col];
        for (int k = 0; k < 4; ++k)
            s[j * 4 + k] = (unsigned char)((v >> (3 - k)) & 1);
    }
    Permute(s, kP, 32, out);
}

} // namespace

void DesCrypt(const unsigned char* input, unsigned char* output, const unsigned char* key, int mode)
{
    // Must run before the rounds, since g_subkeys still holds the previous call's key. Nothing is
    // reused between calls, even for the same key.
    ComputeKeySchedule(key);

    // The whole input is taken into cells here, so output may alias it.
    unsigned char cells[64];
    BytesToCells(input, 8, cells);
    unsigned char l[32], r[32];
    Permute(cells, kIpLeft, 32, l);
    Permute(cells, kIpRight, 32, r);

    int m = mode & 0xFF;
    // The mask drops higher bits first, so 0x165 encrypts just as 0x65 does.
    bool encrypt = m == 0x00 || m == 0x45 || m == 0x65;
    for (int round = 0; round < 16; ++round) {
        // Decryption is the same network with the subkeys reversed: its round 0 uses
        // g_subkeys[15].
        const unsigned char* k = g_subkeys[encrypt ? round : 15 - round];
        unsigned char f[32];
        CipherFunction(r, k, f);
        for (int i = 0; i < 32; ++i) {
            // f was computed from the whole old R, so both halves can be updated in place. newR
            // holds the result until the old r[i] has moved to l[i].
            unsigned char newR = (unsigned char)(l[i] ^ f[i]);
            l[i] = r[i];
            r[i] = newR;
        }
    }

    unsigned char preoutput[64];
    // R goes first, which cancels the swap made by the last round. Without this, running the
    // subkeys backwards would not restore the input.
    for (int i = 0; i < 32; ++i) {
        preoutput[i] = r[i];
        preoutput[32 + i] = l[i];
    }
    Permute(preoutput, kFp, 64, cells);
    CellsToBytes(cells, 8, output);
}
