#include "sim/sim_gid_store.h"

#include <cstring>

#include "crypto/des.h"

CSimGidStore::CSimGidStore()
{
    memset(m_key, 0, sizeof m_key);
    memset(m_plain, 0xFF, sizeof m_plain);
    // The firmware holds the key the program was built with; like real firmware it knows
    // nothing of the bench PC's environment.
    m_hasKey = BuiltInGidKey(m_key) != 0;
}

void CSimGidStore::SetKey(const unsigned char key[8])
{
    memcpy(m_key, key, sizeof m_key);
    m_hasKey = true;
}

int CSimGidStore::Accept(const unsigned char sealed[16])
{
    if (!m_hasKey)
        return 0;
    unsigned char plain[8], complement[8];
    DesCrypt(sealed, plain, m_key, 'd');
    DesCrypt(sealed + 8, complement, m_key, 'd');
    // Under another key the two halves decrypt to unrelated blocks.
    for (int i = 0; i < 8; ++i)
        if ((unsigned char)~plain[i] != complement[i])
            return 0;
    memcpy(m_plain, plain, sizeof m_plain);
    if (m_skewSeconds)
        GidPlainBlock(GidValueFromPlain(plain) + m_skewSeconds / 86400.0, m_plain);
    m_stamped = true;
    ++m_writes;
    return 1;
}
