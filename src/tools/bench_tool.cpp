/*
 * Passes verdicts, detach notices and pane text on, dropping them when there is no sink or the
 * text is null.
 */
#include "tools/bench_tool.h"

void CBenchTool::ReportVerdict(CVerdict& verdict, int64_t start)
{
    if (!m_sink)
        return;
    verdict.durationMs = (long)(m_clock.MonotonicMs() - start);
    m_sink->OnVerdict(verdict);
}

void CBenchTool::ReportDetached(VerdictTool tool)
{
    if (m_sink)
        m_sink->OnDetached(tool);
}

void CBenchTool::AppendPane(const char* text)
{
    if (text)
        m_host.PaneAppend(text);
}
