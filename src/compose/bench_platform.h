// The devices a program drives: the simulated bench, or the machine's own through the
// native HID backend.
#pragma once

#include <memory>

#include "platform/platform.h"
#include "sim/sim_bench.h"

class CBenchPlatform {
public:
    CBenchPlatform(bool simulate, const SimBenchOptions& options);

    CHidPlatform& Platform() { return *m_platform; }
    // Null when the real devices are used.
    CSimBench* Bench() { return m_bench.get(); }

private:
    std::unique_ptr<CSimBench> m_bench;
    std::unique_ptr<CHidPlatform> m_native;
    CHidPlatform* m_platform;
};
