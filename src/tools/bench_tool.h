// What every bench tool shares: the devices it drives, the part of the dialog it shows
// itself in, the clock, and where its verdicts go besides the pane.
#pragma once

#include <cstdint>

#include "commands/device_core.h"
#include "host/host.h"
#include "platform/clock.h"
#include "tools/verdict_sink.h"

class CBenchTool {
public:
    CBenchTool(CDeviceCore& core, IToolHost& host, CClock& clock) : m_core(core), m_host(host), m_clock(clock) {}
    virtual ~CBenchTool() {}

    // Where the verdicts go besides the pane (the production records); none when null.
    void SetVerdictSink(IVerdictSink* sink) { m_sink = sink; }

protected:
    // Hands the verdict to the sink with the time since start.
    void ReportVerdict(CVerdict& verdict, int64_t start);
    void ReportDetached(VerdictTool tool);
    void AppendPane(const char* text);

    CDeviceCore& m_core;
    IToolHost& m_host;
    CClock& m_clock;
    IVerdictSink* m_sink = nullptr;
};
