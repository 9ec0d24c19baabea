// The reader's firmware as the bench sees it: the card commands on whatever card lies on
// it, indicator and signal, the parameter memory and the GID store.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "sim/mifare_card.h"
#include "sim/sim_bus.h"
#include "sim/sim_gid_store.h"

// A command that fails is answered 03, the command XOR 0xFF (so never the command
// itself), and one of these reasons in byte 2.
enum SimReaderError {
    SIM_ERR_NO_CARD = 0x01,   // no card, or the card did not answer
    SIM_ERR_AUTH = 0x02,      // authentication failed
    SIM_ERR_ACCESS = 0x03,    // block outside the authenticated sector, or not allowed
    SIM_ERR_PARAMETER = 0x04, // request too short, or out of range
    SIM_ERR_GID = 0x05,       // sealed record did not check out
    SIM_ERR_UNKNOWN = 0x06    // no such command
};

class CSimReader : public CSimDevice {
public:
    CSimReader();

    std::vector<unsigned char> Process(const std::vector<unsigned char>& request) override;

    // Lays a card on the reader (nullptr takes it off). A card taken off loses power.
    void PlaceCard(std::shared_ptr<CMifareCard> card);
    const std::shared_ptr<CMifareCard>& Card() const { return m_card; }

    CSimGidStore m_gid;          // the firmware's key: the build's, unless set
    bool m_dropWrites = false;   // fault: a block write is acknowledged but not made
    unsigned char m_params[256]; // parameter memory
    unsigned m_paramWrites = 0;

    // What the reader was told: the last indicator byte and the mode it stands for
    // (-1 before the first), and the recent signals' three bytes in order (Total() counts
    // every signal).
    int m_indicatorByte = -1;
    int m_indicatorMode = -1;
    CSimHistory<std::array<unsigned char, 3>> m_signals;

private:
    std::vector<unsigned char> CardCommand(const std::vector<unsigned char>& request);

    std::shared_ptr<CMifareCard> m_card;
};
