// Every bench operation with each of its HID calls failing in turn, and separately with the
// device unplugged right after each call: the operation must end the way a failure of that
// step ends (its line or box, its flags), never crash, and never touch what it should not.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/hidbench_dlg.h"
#include "host/texts.h"
#include "commands/gid.h"
#include "link/crc8.h"
#include "sim/mifare_card.h"
#include "sim/sim_bus.h"
#include "sim/sim_converter.h"
#include "sim/sim_reader.h"
#include "support/fake_clock.h"
#include "support/test_host.h"

namespace {

// One HID call as the program made it, with the step of the operation it belongs to.
struct Call {
    char kind;          // 'o' open, 'a' attributes, 'c' caps, 's' set, 'g' get feature
    unsigned short pid; // device the handle belongs to, 0 for none
    int command;        // frame command the set or get belongs to, -1 for lookups
    int address;        // reader frames: byte 2 (the parameter address of 0x2D)
    bool ok;
};

// The simulated bus, recording every call it counts (the ones FailCall and UnplugAfterCall
// count) with the frame it belongs to.
class CTracingBus : public CSimBus {
public:
    HANDLE OpenPath(const char* path) override
    {
        HANDLE h = CSimBus::OpenPath(path);
        unsigned short pid = strstr(path, "pid_00f0")   ? HIDBENCH_READER_PID
                             : strstr(path, "pid_00f1") ? HIDBENCH_CONVERTER_PID
                                                        : 0;
        if (h != INVALID_HANDLE_VALUE)
            m_pidOf[h] = pid;
        Record('o', pid, -1, -1, h != INVALID_HANDLE_VALUE);
        return h;
    }
    int GetAttributes(HANDLE h, HIDD_ATTRIBUTES* a) override
    {
        int ok = CSimBus::GetAttributes(h, a);
        Record('a', Pid(h), -1, -1, ok != 0);
        return ok;
    }
    int GetCaps(HANDLE h, HIDP_CAPS* caps) override
    {
        int ok = CSimBus::GetCaps(h, caps);
        Record('c', Pid(h), -1, -1, ok != 0);
        return ok;
    }
    int SetFeature(HANDLE h, unsigned char* report, unsigned long length) override
    {
        unsigned short pid = Pid(h);
        Frame& f = m_frames[pid];
        if (f.left == 0) {
            // The first report of a request: its length rule says how many follow.
            unsigned len = pid == HIDBENCH_CONVERTER_PID && report[1] == 0x01 ? report[3] + 4u : report[1];
            f.left = len <= 8 ? 1 : (len + 7) / 8;
            f.command = report[2];
            f.address = report[3];
        }
        int ok = CSimBus::SetFeature(h, report, length);
        Record('s', pid, f.command, f.address, ok != 0);
        // A failed report ends the frame: the program sends no more of it.
        f.left = ok ? f.left - 1 : 0;
        return ok;
    }
    int GetFeature(HANDLE h, unsigned char* report, unsigned long length) override
    {
        unsigned short pid = Pid(h);
        int ok = CSimBus::GetFeature(h, report, length);
        Record('g', pid, m_frames[pid].command, m_frames[pid].address, ok != 0);
        return ok;
    }

    std::vector<Call> m_calls;

private:
    struct Frame {
        unsigned left = 0;
        int command = -1;
        int address = -1;
    };
    unsigned short Pid(HANDLE h)
    {
        auto it = m_pidOf.find(h);
        return it == m_pidOf.end() ? 0 : it->second;
    }
    void Record(char kind, unsigned short pid, int command, int address, bool ok)
    {
        m_calls.push_back(Call{kind, pid, command, address, ok});
    }
    std::map<HANDLE, unsigned short> m_pidOf;
    std::map<unsigned short, Frame> m_frames;
};

// A fresh bench for every case: reader with a blank card, converter, both plugged in.
struct CFaultBench {
    CTracingBus bus;
    CFakeClock clock;
    CTestHost host;
    std::shared_ptr<CSimReader> reader = std::make_shared<CSimReader>();
    std::shared_ptr<CSimConverter> converter = std::make_shared<CSimConverter>();
    std::shared_ptr<CMifareCard> card = std::make_shared<CMifareCard>(0x11223344u);
    CHidBenchDlg dlg{host, bus, clock, "/nonexistent/hidbench-faults/data.ini"};
    size_t armedAt = 0;    // calls recorded before the operation started
    size_t callsAtBox = 0; // calls recorded when the (first) box opened
    int result = -1;       // what the operation returned, for the commands

    explicit CFaultBench(int busyPolls)
    {
        reader->m_busyPolls = busyPolls;
        converter->m_busyPolls = busyPolls;
        reader->PlaceCard(card);
        bus.Plug(reader);
        bus.Plug(converter);
        dlg.OnInitDialog();
        unsigned char key[8];
        std::string error;
        EXPECT_TRUE(LoadGidKey(key, &error)) << error;
        dlg.SetGidKey(key);
        host.m_onBox = [this](const CTestHost::Box&) {
            if (!callsAtBox)
                callsAtBox = bus.m_calls.size();
        };
    }

    // The calls the operation made, from its start.
    std::vector<Call> Calls() const { return std::vector<Call>(bus.m_calls.begin() + armedAt, bus.m_calls.end()); }
};

// Where the first failing call fell.
enum Step { NONE, LOOKUP, CAPS, FRAME };

struct Fault {
    Step step = NONE;
    Call call{};             // the first failing call (for FRAME: its command)
    bool persistent = false; // unplugged: every later call fails too
    size_t index = 0;        // 0-based, among the operation's calls
};

// The outcome checks of one operation, given where the fault fell.
struct Op {
    const char* name;
    int busyPolls;
    unsigned short device;                   // the device unplugged
    std::function<void(CFaultBench&)> setup; // before the faults are armed
    std::function<void(CFaultBench&)> run;
    std::function<void(CFaultBench&, const Fault&)> expect;
};

bool Attempted(const std::vector<Call>& calls, char kind, int command, size_t from = 0, int address = -1)
{
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i].kind == kind && calls[i].command == command && (address < 0 || calls[i].address == address))
            return true;
    return false;
}

// Whether every report of the command's request reached the device: it acts on a request
// once the request is whole, whether or not its reply gets back.
bool Delivered(const std::vector<Call>& calls, int command)
{
    bool sent = false;
    for (const Call& c : calls) {
        if (c.kind == 's' && c.command == command) {
            if (!c.ok)
                return false;
            sent = true;
        }
    }
    return sent;
}

int CountFirstReports(const std::vector<Call>& calls, int command)
{
    // Reader requests of FindCard are one report each.
    int n = 0;
    for (const Call& c : calls)
        n += c.kind == 's' && c.command == command;
    return n;
}

std::string Counted(int n)
{
    char line[64];
    snprintf(line, sizeof line, TXT_READER_PASSED_FMT, n);
    return std::string(line) + TXT_LINE_END;
}

void ExpectBox(CFaultBench& b, const char* text, const char* title, MessageIcon icon)
{
    ASSERT_EQ(b.host.m_boxes.size(), 1u);
    EXPECT_EQ(b.host.m_boxes[0].text, text);
    EXPECT_EQ(b.host.m_boxes[0].title, title);
    EXPECT_EQ(b.host.m_boxes[0].icon, icon);
}

// ---- the operations -----------------------------------------------------------------

const unsigned char kSentinel = 0xA7;

// A reader command with its setup; `ok` is the clean result; outputs are checked by `out`.
Op Command(const char* name, std::function<void(CFaultBench&)> setup, std::function<int(CFaultBench&)> run,
           std::function<void(CFaultBench&, bool ok)> out)
{
    Op op;
    op.name = name;
    op.busyPolls = 1;
    op.device = HIDBENCH_READER_PID;
    op.setup = [setup](CFaultBench& b) {
        b.dlg.m_reader.Relookup();
        if (setup)
            setup(b);
    };
    op.run = [run](CFaultBench& b) { b.result = run(b); };
    op.expect = [out](CFaultBench& b, const Fault& f) {
        bool ok = f.step == NONE;
        EXPECT_EQ(b.result != 0, ok);
        out(b, ok);
        EXPECT_TRUE(b.host.m_boxes.empty());
        EXPECT_TRUE(b.host.m_pane.empty());
    };
    return op;
}

// Card setups: each command runs on a card in the state it needs.
void Requested(CFaultBench& b)
{
    unsigned short atqa;
    ASSERT_TRUE(b.dlg.CardRequest(0x52, &atqa));
}
void Anticolled(CFaultBench& b)
{
    Requested(b);
    unsigned char uid[4], len;
    ASSERT_TRUE(b.dlg.CardAnticoll(uid, &len));
}
void Found(CFaultBench& b)
{
    unsigned uid = 0;
    ASSERT_TRUE(b.dlg.FindCard(&uid));
}
void Authenticated(CFaultBench& b)
{
    Found(b);
    ASSERT_TRUE(b.dlg.CardAuthenticate(0x60, 1, HIDBENCH_TRANSPORT_KEY));
}

unsigned char g_bytes[16];
unsigned short g_atqa;
unsigned char g_len;
unsigned g_uid;

std::vector<Op> ReaderCommands()
{
    std::vector<Op> ops;
    ops.push_back(Command(
        "ReaderSignal", nullptr, [](CFaultBench& b) { return b.dlg.ReaderSignal(1, 20, 0); },
        [](CFaultBench& b, bool) { EXPECT_EQ(b.reader->m_signals.size(), Delivered(b.Calls(), 0x12) ? 1u : 0u); }));
    ops.push_back(Command(
        "ReaderSetIndicator", nullptr, [](CFaultBench& b) { return b.dlg.ReaderSetIndicator(2); },
        [](CFaultBench&, bool) {}));
    ops.push_back(Command(
        "CardRequest", nullptr,
        [](CFaultBench& b) {
            g_atqa = 0xA7A7;
            return b.dlg.CardRequest(0x52, &g_atqa);
        },
        [](CFaultBench&, bool ok) { EXPECT_EQ(g_atqa, ok ? MIFARE_ATQA : 0xA7A7); }));
    ops.push_back(Command(
        "CardAnticoll", Requested,
        [](CFaultBench& b) {
            memset(g_bytes, kSentinel, sizeof g_bytes);
            g_len = kSentinel;
            return b.dlg.CardAnticoll(g_bytes, &g_len);
        },
        [](CFaultBench&, bool ok) {
            const unsigned char uid[4] = {0x11, 0x22, 0x33, 0x44};
            const unsigned char untouched[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
            EXPECT_EQ(memcmp(g_bytes, ok ? uid : untouched, 4), 0);
            EXPECT_EQ(g_len, ok ? 4 : kSentinel);
        }));
    ops.push_back(Command(
        "CardSelect", Anticolled,
        [](CFaultBench& b) {
            const unsigned char uid[4] = {0x11, 0x22, 0x33, 0x44};
            g_len = kSentinel;
            return b.dlg.CardSelect(uid, 4, &g_len);
        },
        [](CFaultBench&, bool ok) { EXPECT_EQ(g_len, ok ? MIFARE_SAK : kSentinel); }));
    ops.push_back(Command(
        "CardAuthenticate", Found,
        [](CFaultBench& b) { return b.dlg.CardAuthenticate(0x60, 1, HIDBENCH_TRANSPORT_KEY); },
        [](CFaultBench& b, bool ok) {
            if (ok) {
                EXPECT_EQ(b.card->AuthenticatedSector(), 0);
            }
        }));
    ops.push_back(Command(
        "CardWriteBlock", Authenticated,
        [](CFaultBench& b) {
            for (int i = 0; i < 16; ++i)
                g_bytes[i] = (unsigned char)(0x30 + i);
            return b.dlg.CardWriteBlock(1, g_bytes);
        },
        [](CFaultBench& b, bool ok) {
            if (ok) {
                EXPECT_EQ(memcmp(b.card->Block(1), g_bytes, 16), 0);
            }
        }));
    ops.push_back(Command(
        "CardReadBlock", Authenticated,
        [](CFaultBench& b) {
            memset(g_bytes, kSentinel, sizeof g_bytes);
            g_len = kSentinel;
            return b.dlg.CardReadBlock(1, g_bytes, &g_len);
        },
        [](CFaultBench& b, bool ok) {
            unsigned char untouched[16];
            memset(untouched, kSentinel, sizeof untouched);
            EXPECT_EQ(memcmp(g_bytes, ok ? b.card->Block(1) : untouched, 16), 0);
            EXPECT_EQ(g_len, ok ? 16 : kSentinel);
        }));
    ops.push_back(Command(
        "ReaderWriteParams", nullptr,
        [](CFaultBench& b) {
            for (int i = 0; i < 16; ++i)
                g_bytes[i] = (unsigned char)(0x80 + i);
            return b.dlg.ReaderWriteParams(0x10, g_bytes, 16);
        },
        [](CFaultBench& b, bool) { EXPECT_EQ(b.reader->m_paramWrites, Delivered(b.Calls(), 0x2D) ? 1u : 0u); }));
    ops.push_back(Command(
        "ReaderReadGid", nullptr,
        [](CFaultBench& b) {
            memset(g_bytes, kSentinel, sizeof g_bytes);
            return b.dlg.ReaderReadGid(g_bytes);
        },
        [](CFaultBench&, bool ok) {
            if (!ok) {
                for (int i = 0; i < 8; ++i)
                    EXPECT_EQ(g_bytes[i], kSentinel);
            }
        }));
    ops.push_back(Command(
        "ReaderWriteGid", nullptr, [](CFaultBench& b) { return b.dlg.ReaderWriteGid(); }, [](CFaultBench&, bool) {}));

    // FindCard makes a second attempt after a failed first one, so a single failed call
    // may still end in success; whatever the end, the UID is written only on success, and
    // a failure in the first attempt is followed by a second request.
    Op find;
    find.name = "FindCard";
    find.busyPolls = 1;
    find.device = HIDBENCH_READER_PID;
    find.setup = [](CFaultBench& b) { b.dlg.m_reader.Relookup(); };
    find.run = [](CFaultBench& b) {
        g_uid = 0;
        b.result = b.dlg.FindCard(&g_uid);
    };
    find.expect = [](CFaultBench& b, const Fault& f) {
        std::vector<Call> calls = b.Calls();
        EXPECT_EQ(g_uid, b.result ? 0x11223344u : 0u);
        if (f.step == NONE) {
            EXPECT_TRUE(b.result);
            EXPECT_EQ(CountFirstReports(calls, 0x20), 1);
            return;
        }
        EXPECT_EQ(CountFirstReports(calls, 0x20), 2) << "one retry after a failed attempt";
        if (f.persistent) {
            EXPECT_FALSE(b.result);
        }
        if (b.result) {
            EXPECT_EQ(b.card->State(), MIFARE_ACTIVE);
        }
        EXPECT_TRUE(b.host.m_boxes.empty());
    };
    ops.push_back(find);

    // The converter's GID commands, on their own device.
    Op cw = Command(
        "ConverterWriteGid", nullptr, [](CFaultBench& b) { return b.dlg.ConverterWriteGid(); },
        [](CFaultBench&, bool) {});
    cw.device = HIDBENCH_CONVERTER_PID;
    cw.setup = [](CFaultBench& b) { b.dlg.m_converter.Relookup(); };
    ops.push_back(cw);
    Op cr = Command(
        "ConverterReadGid", nullptr,
        [](CFaultBench& b) {
            memset(g_bytes, kSentinel, sizeof g_bytes);
            return b.dlg.ConverterReadGid(g_bytes);
        },
        [](CFaultBench&, bool ok) {
            if (!ok) {
                for (int i = 0; i < 8; ++i)
                    EXPECT_EQ(g_bytes[i], kSentinel);
            }
        });
    cr.device = HIDBENCH_CONVERTER_PID;
    cr.setup = [](CFaultBench& b) { b.dlg.m_converter.Relookup(); };
    ops.push_back(cr);
    return ops;
}

// The send button with one row of 20 bytes (three reports) to the reader, auto receive
// ticked.
Op ManualSend()
{
    Op op;
    op.name = "OnSend, three-report frame";
    op.busyPolls = 0;
    op.device = HIDBENCH_READER_PID;
    op.setup = [](CFaultBench& b) {
        b.dlg.InsertRow("params", "14 2D 10 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10", 0, 1);
        b.host.Select({0});
        b.host.m_check[IDC_TARGET_READER] = 1;
        b.host.m_check[IDC_AUTO_RECEIVE] = 1;
    };
    op.run = [](CFaultBench& b) { b.dlg.OnCommand(IDC_SEND); };
    op.expect = [](CFaultBench& b, const Fault& f) {
        switch (f.step) {
        case NONE:
            EXPECT_TRUE(b.host.m_boxes.empty());
            EXPECT_EQ(b.host.m_pane, "02 2D \n");
            EXPECT_EQ(b.reader->m_paramWrites, 1u);
            break;
        case LOOKUP:
            ExpectBox(b, TXT_READER_NOT_FOUND, TXT_TITLE_NOTICE, ICON_WARNING);
            EXPECT_EQ(b.dlg.m_reader.m_hDevice, INVALID_HANDLE_VALUE);
            EXPECT_TRUE(b.host.m_pane.empty());
            break;
        case CAPS:
        case FRAME:
            // A report that fails: nothing shown, and no receive after a failed send.
            EXPECT_TRUE(b.host.m_boxes.empty());
            EXPECT_TRUE(b.host.m_pane.empty());
            if (f.step == CAPS || f.call.kind == 's') {
                EXPECT_FALSE(Attempted(b.Calls(), 'g', 0x2D));
            }
            break;
        }
        EXPECT_EQ(b.dlg.LastSendResult(), f.step == NONE);
    };
    return op;
}

// The receive button on a reader whose reply of two reports is waiting.
Op Receive()
{
    Op op;
    op.name = "OnReceive";
    op.busyPolls = 0;
    op.device = HIDBENCH_READER_PID;
    op.setup = [](CFaultBench& b) {
        b.host.m_check[IDC_TARGET_READER] = 1;
        b.dlg.m_reader.Relookup();
        b.dlg.m_frame[0] = 0x02;
        b.dlg.m_frame[1] = 0x15;
        ASSERT_TRUE(b.dlg.SendReaderFrame());
    };
    op.run = [](CFaultBench& b) { b.dlg.OnCommand(IDC_RECEIVE); };
    op.expect = [](CFaultBench& b, const Fault& f) {
        EXPECT_TRUE(b.host.m_boxes.empty());
        if (f.step == NONE)
            EXPECT_EQ(b.host.m_pane.substr(0, 6), "0A 15 ");
        else
            EXPECT_TRUE(b.host.m_pane.empty());
    };
    return op;
}

// One monitor tick on a reader attached since start-up with a blank card.
Op MonitorTick()
{
    Op op;
    op.name = "monitor tick";
    op.busyPolls = 1;
    op.device = HIDBENCH_READER_PID;
    op.setup = [](CFaultBench&) {};
    op.run = [](CFaultBench& b) { b.dlg.OnTimer(TIMER_MONITOR); };
    op.expect = [](CFaultBench& b, const Fault& f) {
        std::vector<Call> calls = b.Calls();
        EXPECT_TRUE(b.host.m_boxes.empty());
        EXPECT_EQ(b.host.m_text[IDC_STATUS], f.step == LOOKUP ? TXT_STATUS_DISCONNECTED : TXT_STATUS_CONNECTED);
        bool passed = b.host.m_pane == Counted(1);
        EXPECT_EQ(b.dlg.m_monitor.g_bReaderCounted, passed);
        EXPECT_EQ(b.dlg.m_monitor.g_nReadersPassed, passed ? 1 : 0);
        // Indicator and signal follow a pass and only a pass, whatever they answer.
        EXPECT_EQ(Attempted(calls, 's', 0x13), passed);
        EXPECT_EQ(Attempted(calls, 's', 0x12), passed);
        int command = f.step == FRAME ? f.call.command : -1;
        if (f.step == NONE || command == 0x13 || command == 0x12) {
            EXPECT_TRUE(passed) << b.host.m_pane;
        } else if (f.step == LOOKUP || f.step == CAPS) {
            EXPECT_EQ(b.host.m_pane, "");
        } else if (command == 0x20 || command == 0x21 || command == 0x22) {
            // Inside FindCard: the second attempt may find the card; if it does not, the
            // card counts as not found and nothing is written.
            EXPECT_EQ(CountFirstReports(calls, 0x20), 2);
            if (f.persistent || !passed) {
                EXPECT_EQ(b.host.m_pane, "");
                EXPECT_FALSE(Attempted(calls, 's', 0x23));
            }
        } else if (command == 0x23) {
            EXPECT_EQ(b.host.m_pane, std::string(TXT_AUTH_FAILED) + TXT_LINE_END);
            EXPECT_FALSE(Attempted(calls, 's', 0x26));
        } else if (command == 0x26) {
            EXPECT_EQ(b.host.m_pane, std::string(TXT_WRITE_FAILED) + TXT_LINE_END);
            EXPECT_FALSE(Attempted(calls, 's', 0x27));
        } else if (command == 0x27) {
            EXPECT_EQ(b.host.m_pane, std::string(TXT_READ_FAILED) + TXT_LINE_END);
        } else {
            ADD_FAILURE() << "a call the tick should not make: command " << command;
        }
    };
    return op;
}

// One GID tick of either kind on a device attached since start-up.
Op GidTick(bool reader)
{
    Op op;
    op.name = reader ? "reader GID tick" : "converter GID tick";
    op.busyPolls = 1;
    op.device = reader ? HIDBENCH_READER_PID : HIDBENCH_CONVERTER_PID;
    op.setup = [](CFaultBench& b) { b.clock.SetLocal(2024, 5, 1, 10, 20, 30); };
    op.run = [reader](CFaultBench& b) { b.dlg.OnTimer(reader ? TIMER_READER_GID : TIMER_CONVERTER_GID); };
    op.expect = [reader](CFaultBench& b, const Fault& f) {
        int write = reader ? 0x14 : 0x02, read = reader ? 0x15 : 0x03;
        std::string updated = reader ? TXT_READER_GID_UPDATED : TXT_CONVERTER_GID_UPDATED;
        std::string setFailed = std::string(reader ? TXT_READER_GID_SET_FAILED : TXT_CONVERTER_GID_SET_FAILED) +
                                TXT_LINE_END;
        std::string readFailed = std::string(reader ? TXT_READER_GID_READ_FAILED : TXT_CONVERTER_GID_READ_FAILED) +
                                 TXT_LINE_END;
        bool done = reader ? b.dlg.m_gid.g_bReaderGidDone : b.dlg.m_gid.g_bConverterGidDone;
        EXPECT_TRUE(b.host.m_boxes.empty());
        if (f.step == LOOKUP) {
            EXPECT_FALSE(done);
            EXPECT_EQ(b.host.m_pane, "");
            return;
        }
        // Found: one attempt per attachment, whatever it gives.
        EXPECT_TRUE(done);
        if (f.step == NONE)
            EXPECT_EQ(b.host.m_pane, updated + "2024-05-01 10:20:30" + TXT_LINE_END);
        else if (f.step == CAPS || f.call.command == write)
            EXPECT_EQ(b.host.m_pane, setFailed);
        else if (f.call.command == read)
            EXPECT_EQ(b.host.m_pane, updated + readFailed);
        else
            ADD_FAILURE() << "a call the tick should not make: command " << f.call.command;
    };
    return op;
}

struct Preset {
    const char* name;
    int id;
    const char* ok;
    const char* failed;
};

// One preset button, with no reader looked up before it.
Op PresetOp(const Preset& p)
{
    Op op;
    op.name = p.name;
    op.busyPolls = 1;
    op.device = HIDBENCH_READER_PID;
    op.setup = [](CFaultBench&) {};
    op.run = [p](CFaultBench& b) { b.dlg.OnCommand(p.id); };
    op.expect = [p](CFaultBench& b, const Fault& f) {
        std::vector<Call> calls = b.Calls();
        bool written = f.step == NONE || (f.step == FRAME && f.call.command != 0x2D);
        if (written) {
            ExpectBox(b, p.ok, TXT_TITLE_NOTICE, ICON_INFORMATION);
            // Indicator and signal before the box, the indicator again after it, whatever
            // the reader answers.
            std::vector<Call> before(calls.begin(), calls.begin() + (b.callsAtBox - b.armedAt));
            EXPECT_TRUE(Attempted(before, 's', 0x13));
            EXPECT_TRUE(Attempted(before, 's', 0x12));
            EXPECT_TRUE(Attempted(calls, 's', 0x13, b.callsAtBox - b.armedAt));
        } else {
            ExpectBox(b, p.failed, TXT_TITLE_FAILED, ICON_ERROR);
            EXPECT_FALSE(Attempted(calls, 's', 0x13));
            EXPECT_FALSE(Attempted(calls, 's', 0x12));
        }
        if (p.id == IDC_RESTORE_PARAMS && !written && !(f.step == FRAME && f.call.address == 0x20)) {
            // The second half goes out only after the first was taken.
            EXPECT_FALSE(Attempted(calls, 's', 0x2D, 0, 0x20));
        }
        if (written) {
            EXPECT_EQ(b.reader->m_paramWrites, p.id == IDC_RESTORE_PARAMS ? 2u : 1u);
        }
    };
    return op;
}

std::vector<Op> AllOps()
{
    std::vector<Op> ops = ReaderCommands();
    ops.push_back(ManualSend());
    ops.push_back(Receive());
    ops.push_back(MonitorTick());
    ops.push_back(GidTick(true));
    ops.push_back(GidTick(false));
    const Preset presets[] = {
        {"general", IDC_SET_GENERAL, TXT_PRESET_GENERAL_OK, TXT_PRESET_SET_FAILED},
        {"dedicated", IDC_SET_DEDICATED, TXT_PRESET_DEDICATED_OK, TXT_PRESET_SET_FAILED},
        {"restore", IDC_RESTORE_PARAMS, TXT_PRESET_RESTORE_OK, TXT_PRESET_RESTORE_FAILED},
        {"brand label", IDC_SET_BRAND_LABEL, TXT_PRESET_BRAND_OK, TXT_PRESET_SET_FAILED},
        {"neutral label", IDC_SET_NEUTRAL_LABEL, TXT_PRESET_NEUTRAL_OK, TXT_PRESET_SET_FAILED},
        {"model", IDC_SET_MODEL, TXT_PRESET_MODEL_OK, TXT_PRESET_SET_FAILED},
    };
    for (const Preset& p : presets)
        ops.push_back(PresetOp(p));
    return ops;
}

// Runs one case; n == 0 is the clean run.
size_t RunCase(const Op& op, unsigned long n, bool unplug)
{
    CFaultBench b(op.busyPolls);
    op.setup(b);
    if (::testing::Test::HasFatalFailure())
        return 0;
    b.armedAt = b.bus.m_calls.size();
    if (n && unplug)
        b.bus.UnplugAfterCall(n, op.device == HIDBENCH_READER_PID ? std::shared_ptr<CSimDevice>(b.reader)
                                                                  : std::shared_ptr<CSimDevice>(b.converter));
    else if (n)
        b.bus.FailCall(n);
    op.run(b);

    std::vector<Call> calls = b.Calls();
    Fault f;
    f.persistent = unplug;
    size_t first = unplug ? n : n - 1; // index of the first call that fails
    if (n && first < calls.size()) {
        f.index = first;
        f.call = calls[first];
        f.step = f.call.kind == 'c' && !unplug ? CAPS : f.call.kind == 's' || f.call.kind == 'g' ? FRAME : LOOKUP;
        EXPECT_FALSE(f.call.ok) << "call " << first + 1 << " should have failed";
    }
    op.expect(b, f);
    return calls.size();
}

} // namespace

TEST(FaultTable, EveryCallOfEveryOperationFailsOnceAndTheDeviceGoesAfterEveryCall)
{
    size_t cases = 0, ops = 0;
    for (const Op& op : AllOps()) {
        SCOPED_TRACE(op.name);
        size_t calls = RunCase(op, 0, false);
        ASSERT_GT(calls, 0u);
        ++ops;
        cases += 1 + 2 * calls;
        for (unsigned long n = 1; n <= calls; ++n) {
            for (bool unplug : {false, true}) {
                SCOPED_TRACE((unplug ? "unplugged after call " : "call fails: ") + std::to_string(n) + " of " +
                             std::to_string(calls));
                RunCase(op, n, unplug);
            }
        }
    }
    printf("%zu operations, %zu cases\n", ops, cases);
}
