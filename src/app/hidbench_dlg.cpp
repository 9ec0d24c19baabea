#include "app/hidbench_dlg.h"

#include "host/texts.h"

CHidBenchDlg::CHidBenchDlg(IDialogHost& host, CHidPlatform& platform, CClock& clock, const std::string& iniPath)
    : CDeviceCore(platform, clock), m_iniPath(iniPath.empty() ? DefaultDataPath() : iniPath),
      m_monitor(*this, host, clock), m_gid(*this, host, clock), m_presets(*this, host, clock), m_host(host)
{
}

CHidBenchDlg::~CHidBenchDlg() {}

void CHidBenchDlg::ReportVerdict(CVerdict& verdict, int64_t start)
{
    if (!m_sink)
        return;
    verdict.durationMs = (long)(m_clock.MonotonicMs() - start);
    m_sink->OnVerdict(verdict);
}

void CHidBenchDlg::SetVerdictSink(IVerdictSink* sink)
{
    m_sink = sink;
    m_monitor.SetVerdictSink(sink);
    m_gid.SetVerdictSink(sink);
    m_presets.SetVerdictSink(sink);
}

int CHidBenchDlg::OnInitDialog()
{
    // The system menu and the icons belong to the window shells.
    InitListColumns();
    LoadList();
    m_converter.SetIds(HIDBENCH_VENDOR_ID, HIDBENCH_CONVERTER_PID);
    m_reader.SetIds(HIDBENCH_VENDOR_ID, HIDBENCH_READER_PID);
    // Neither device is looked up here; the first send, tick or preset does it.
    m_host.SetItemText(IDC_INTERVAL, TXT_INTERVAL_DEFAULT);
    // A variable left set on a bench PC would stamp devices with a key their firmware
    // does not hold; the operator sees that it is in force.
    if (m_gidKeyFromEnvironment)
        AppendReceiveText(TXT_GID_KEY_FROM_ENVIRONMENT TXT_LINE_END);
    return 1;
}

void CHidBenchDlg::OnDestroy()
{
    // Every edit was saved when it was made; this saves what a failed save left.
    SaveIfChanged();
}

void CHidBenchDlg::OnCommand(int id)
{
    switch (id) {
    case IDC_SEND: OnSend(); break;
    case IDC_RECEIVE: OnReceive(); break;
    case IDC_ADD: EditList(&CHidBenchDlg::OnAdd); break;
    case IDC_MODIFY: EditList(&CHidBenchDlg::OnModify); break;
    case IDC_DELETE: EditList(&CHidBenchDlg::OnDelete); break;
    case IDC_SET_GENERAL: OnSetGeneral(); break;
    case IDC_SET_DEDICATED: OnSetDedicated(); break;
    case IDC_RESTORE_PARAMS: OnRestoreParams(); break;
    case IDC_SET_BRAND_LABEL: OnSetBrandLabel(); break;
    case IDC_SET_NEUTRAL_LABEL: OnSetNeutralLabel(); break;
    case IDC_AUTO_MONITOR: OnAutoMonitor(); break;
    case IDC_SET_MODEL: OnSetModel(); break;
    case IDC_AUTO_READER_GID: OnAutoReaderGid(); break;
    case IDC_AUTO_CONVERTER_GID: OnAutoConverterGid(); break;
    default: break;
    }
}

void CHidBenchDlg::OnTimer(unsigned id)
{
    // A message box opened by a tick runs a nested loop that goes on delivering ticks; one
    // arriving there would use m_frame and the handles under the running tick, so it is
    // dropped. Ticks inside a box of a button handler run: that handler is between
    // exchanges then.
    if (m_inTick)
        return;
    m_inTick = true;
    switch (id) {
    case TIMER_MONITOR: MonitorTick(); break;
    case TIMER_READER_GID: ReaderGidTick(); break;
    case TIMER_CONVERTER_GID: ConverterGidTick(); break;
    default: break;
    }
    m_inTick = false;
}
