// What both devices keep of a GID record, and how their firmware checks one.
#pragma once

#include "commands/gid.h"

// The GID store of a device: a sealed record is kept only when its second half decrypts
// to the complement of the first.
class CSimGidStore {
public:
    CSimGidStore();

    // Unset, the firmware accepts no record at all.
    void SetKey(const unsigned char key[8]);
    void ClearKey() { m_hasKey = false; }
    bool HasKey() const { return m_hasKey; }

    int Accept(const unsigned char sealed[16]);
    bool Stamped() const { return m_stamped; }
    // The stored plain block; erased memory (FF) until the first record.
    const unsigned char* Plain() const { return m_plain; }
    DATE Time() const { return GidValueFromPlain(m_plain); }
    unsigned Writes() const { return m_writes; }

    // Fault: a record that checks out is acknowledged, but the time kept is this many
    // seconds off the one sealed.
    int m_skewSeconds = 0;

private:
    unsigned char m_key[8];
    bool m_hasKey = false;
    unsigned char m_plain[8];
    bool m_stamped = false;
    unsigned m_writes = 0;
};
