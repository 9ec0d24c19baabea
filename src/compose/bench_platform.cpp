/*
 * Builds either the simulated bench or the native backend and points m_platform at whichever one
 * it owns.
 */
#include "compose/bench_platform.h"

#include "platform/native.h"

CBenchPlatform::CBenchPlatform(bool simulate, const SimBenchOptions& options)
{
    if (simulate) {
        m_bench.reset(new CSimBench(options));
        m_platform = &m_bench->Bus();
    } else {
        m_native = CreateNativePlatform();
        m_platform = m_native.get();
    }
}
