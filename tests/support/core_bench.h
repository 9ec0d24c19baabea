// A device core over the simulated bus with the reader (a blank card on it) and the
// converter plugged in and open. Each device answers not ready once before every reply,
// as real ones do, so the commands go through their wait; the converter says so with FF
// or, when asked, with 00.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "commands/device_core.h"
#include "sim/mifare_card.h"
#include "sim/sim_bus.h"
#include "sim/sim_converter.h"
#include "sim/sim_reader.h"
#include "support/fake_clock.h"

struct CCoreBench {
    CSimBus bus;
    CFakeClock clock;
    std::shared_ptr<CSimReader> reader = std::make_shared<CSimReader>();
    std::shared_ptr<CSimConverter> converter = std::make_shared<CSimConverter>();
    std::shared_ptr<CMifareCard> card = std::make_shared<CMifareCard>(0x11223344u);
    CDeviceCore core{bus, clock};

    explicit CCoreBench(unsigned char converterBusyByte = 0xFF)
    {
        reader->m_busyPolls = 1;
        converter->m_busyPolls = 1;
        converter->m_notReadyByte = converterBusyByte;
        bus.Plug(reader);
        bus.Plug(converter);
        reader->PlaceCard(card);
        core.m_reader.SetIds(HIDBENCH_VENDOR_ID, HIDBENCH_READER_PID);
        core.m_converter.SetIds(HIDBENCH_VENDOR_ID, HIDBENCH_CONVERTER_PID);
        core.m_reader.m_hDevice = core.m_reader.FindDevice();
        core.m_converter.m_hDevice = core.m_converter.FindDevice();
    }

    // Commands of the requests the reader got, in order.
    std::vector<unsigned char> Commands() const
    {
        std::vector<unsigned char> commands;
        for (const auto& r : reader->m_requests)
            commands.push_back(r[1]);
        return commands;
    }
};
