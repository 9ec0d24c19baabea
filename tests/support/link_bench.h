// One simulated device on a bus, found and open, with a fake clock and a frame buffer
// that starts as 0xAA throughout: the link's frame functions over the simulated bench.
#pragma once

#include <cstring>
#include <memory>

#include "link/frame.h"
#include "link/hid_device.h"
#include "sim/sim_bus.h"
#include "support/fake_clock.h"

struct CLinkBench {
    CSimBus bus;
    CFakeClock clock;
    std::shared_ptr<CSimDevice> device;
    CHidDevice hid{bus};
    unsigned char frame[FRAME_SIZE];

    explicit CLinkBench(FrameKind kind, std::shared_ptr<CSimDevice> d = nullptr)
    {
        device = d ? d : std::make_shared<CSimEchoDevice>(0x4113, kind == READER_FRAME ? 0x00F0 : 0x00F1, kind);
        bus.Plug(device);
        hid.SetIds(0x4113, device->m_productId);
        hid.m_hDevice = hid.FindDevice();
        memset(frame, 0xAA, sizeof frame);
    }
};
