// The converter's firmware as the bench sees it: converter frames with their CRC-8, and
// the GID store.
#pragma once

#include <vector>

#include "sim/sim_bus.h"
#include "sim/sim_gid_store.h"

// A refused request is answered 01, the command XOR 0xFF, 01, a reason byte, CRC-8.
class CSimConverter : public CSimDevice {
public:
    CSimConverter();

    std::vector<unsigned char> Process(const std::vector<unsigned char>& request) override;

    CSimGidStore m_gid;         // the firmware's key: the build's, unless set
    bool m_badReplyCrc = false; // fault: replies carry a wrong CRC-8
    unsigned m_badRequestCrcs = 0;
};
