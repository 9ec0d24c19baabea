// Traces of the simulated bench read back with Debian's tshark and the project's
// dissector (packaging/wireshark/hidbench.lua): what Wireshark shows must be what the
// simulated devices were sent and answered, report by report and field by field.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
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
#include "support/temp_dir.h"
#include "support/test_host.h"
#include "trace/trace_platform.h"

namespace {

typedef std::vector<unsigned char> Bytes;

std::string Hex(const Bytes& b, size_t first, size_t count)
{
    std::string s;
    char two[3];
    for (size_t i = first; i < first + count; ++i) {
        snprintf(two, sizeof two, "%02x", i < b.size() ? b[i] : 0);
        s += two;
    }
    return s;
}

std::string Byte(unsigned char v)
{
    char s[8];
    snprintf(s, sizeof s, "0x%02x", v);
    return s;
}

// The simulated firmware, with every reply it gave recorded, and a hook on each request.
template <class Device>
class CRecording : public Device {
public:
    std::vector<Bytes> m_replies;
    std::function<void(const Bytes&)> m_onRequest;
    Bytes Process(const Bytes& request) override
    {
        if (m_onRequest)
            m_onRequest(request);
        Bytes reply = Device::Process(request);
        m_replies.push_back(reply);
        return reply;
    }
};

// One line of tshark's field output, by field name.
typedef std::map<std::string, std::string> Row;

struct Dissection {
    int status = -1;
    std::string errors; // tshark's standard error (its root warning aside) and Lua errors
    std::vector<Row> rows;
};

std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string ReadAll(FILE* f)
{
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    return out;
}

// tshark with the dissector, in a home of its own so that no personal setting counts.
Dissection Tshark(const CTempDir& dir, const std::string& file, const std::vector<std::string>& fields,
                  const std::string& options = "")
{
    std::string errFile = dir.Path("tshark.err");
    std::string cmd = "env HOME=" + Quote(dir.Dir().string()) + " XDG_CONFIG_HOME=" + Quote(dir.Dir().string()) + " " +
                      Quote(HIDBENCH_TSHARK) + " -n " + options + " -r " + Quote(file) +
                      " -X lua_script:" + Quote(HIDBENCH_DISSECTOR) +
                      " -T fields -E separator=/t -E occurrence=a -E aggregator=/s";
    for (const std::string& f : fields)
        cmd += " -e " + f;
    cmd += " 2>" + Quote(errFile);
    Dissection d;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return d;
    std::string out = ReadAll(p);
    int status = pclose(p);
    d.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream errors(dir.Read("tshark.err"));
    for (std::string line; std::getline(errors, line);)
        if (line.find("Running as user \"root\"") == std::string::npos)
            d.errors += line + "\n";
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        Row row;
        size_t at = 0;
        for (const std::string& f : fields) {
            size_t tab = line.find('\t', at);
            row[f] = line.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
            at = tab == std::string::npos ? line.size() : tab + 1;
            // A dissector that fails shows it in the packet, not on standard error.
            if (row[f].find("Lua Error") != std::string::npos)
                d.errors += row[f] + "\n";
        }
        d.rows.push_back(row);
    }
    return d;
}

const std::vector<std::string> kFields = {"frame.number",
                                          "frame.interface_description",
                                          "usb.urb_type",
                                          "usbhid.setup.bRequest",
                                          "usbhid.setup.ReportType",
                                          "usbhid.setup.ReportID",
                                          "usb.urb_status",
                                          "hidbench.device",
                                          "hidbench.direction",
                                          "hidbench.report_data",
                                          "hidbench.not_ready",
                                          "hidbench.failed",
                                          "hidbench.frame",
                                          "hidbench.frame_length",
                                          "hidbench.length",
                                          "hidbench.command",
                                          "hidbench.echo",
                                          "hidbench.echo_ok",
                                          "hidbench.command_name",
                                          "hidbench.data_length",
                                          "hidbench.crc",
                                          "hidbench.crc_ok",
                                          "hidbench.request_code",
                                          "hidbench.atqa",
                                          "hidbench.uid",
                                          "hidbench.sak",
                                          "hidbench.key_type",
                                          "hidbench.block",
                                          "hidbench.key",
                                          "hidbench.block_data",
                                          "hidbench.indicator",
                                          "hidbench.signal",
                                          "hidbench.gid_time_text",
                                          "_ws.expert.message"};

// What a row shows at the frame level: a whole request or reply, a not-ready poll, or a
// failed call; empty for the other packets of a transfer.
std::string Event(const Row& r)
{
    if (r.at("hidbench.failed") == "1")
        return r.at("hidbench.device") + " " + r.at("hidbench.direction") + " failed";
    if (r.at("hidbench.not_ready") == "1")
        return r.at("hidbench.device") + " not ready";
    if (!r.at("hidbench.frame").empty())
        return r.at("hidbench.device") + " " + r.at("hidbench.direction") + " " + r.at("hidbench.frame");
    return "";
}

std::vector<std::string> Events(const Dissection& d)
{
    std::vector<std::string> events;
    for (const Row& r : d.rows)
        if (!Event(r).empty())
            events.push_back(Event(r));
    return events;
}

unsigned ReaderLength(const Bytes& frame)
{
    return frame[0];
}

struct WiresharkBench : ::testing::Test {
    CTempDir dir;
    CFakeClock clock;
    CTestHost host;
    CSimBus bus;
    std::shared_ptr<CRecording<CSimReader>> reader = std::make_shared<CRecording<CSimReader>>();
    std::shared_ptr<CRecording<CSimConverter>> converter = std::make_shared<CRecording<CSimConverter>>();
    CTracePlatform trace{bus};
    CHidBenchDlg dlg{host, trace, clock, ""};
    std::string file = dir.Path("bench.pcapng");

    void SetUp() override
    {
        reader->m_busyPolls = 1;
        converter->m_busyPolls = 1;
        reader->PlaceCard(std::make_shared<CMifareCard>(0x11223344u));
        bus.Plug(reader);
        bus.Plug(converter);
        dlg.OnInitDialog();
        std::string error;
        ASSERT_TRUE(trace.Start(file, &error)) << error;
    }

    Dissection Read()
    {
        trace.Stop();
        Dissection d = Tshark(dir, file, kFields);
        EXPECT_EQ(d.status, 0);
        EXPECT_EQ(d.errors, "");
        return d;
    }
};

TEST_F(WiresharkBench, PassingMonitorTickDissectsIntoWhatTheReaderWasSentAndAnswered)
{
    dlg.MonitorTick();
    ASSERT_NE(host.m_pane.find("读卡器测试成功第 1 个"), std::string::npos) << host.m_pane;
    Dissection d = Read();

    // Frame by frame: each request as the reader took it, its not-ready poll, its reply.
    std::vector<std::string> expected;
    ASSERT_EQ(reader->m_requests.size(), reader->m_replies.size());
    for (size_t i = 0; i < reader->m_requests.size(); ++i) {
        const Bytes& q = reader->m_requests[i];
        const Bytes& a = reader->m_replies[i];
        expected.push_back("reader request " + Hex(q, 0, ReaderLength(q)));
        expected.push_back("reader not ready");
        expected.push_back("reader reply " + Hex(a, 0, ReaderLength(a)));
    }
    EXPECT_EQ(Events(d), expected);
    // The same in two passes, as the Wireshark window reads a file: the first without a
    // tree, the second from what the first learnt.
    Dissection twice = Tshark(dir, file, kFields, "-2");
    EXPECT_EQ(twice.errors, "");
    EXPECT_EQ(Events(twice), expected);

    // The USB layer, transfer by transfer: SET_REPORT and GET_REPORT of feature report 0
    // on the reader's interface, each report as the reader got it or gave it.
    size_t sets = 0, gets = 0;
    for (const Row& r : d.rows) {
        SCOPED_TRACE("frame " + r.at("frame.number"));
        EXPECT_EQ(
            r.at("frame.interface_description").rfind("reader, vendor 0x4113, product 0x00F0, release 0x0100, at ", 0),
            0u);
        if (r.at("usbhid.setup.bRequest").empty())
            continue;
        EXPECT_EQ(r.at("usbhid.setup.ReportType"), "3");
        EXPECT_EQ(r.at("usbhid.setup.ReportID"), "0");
        if (r.at("usbhid.setup.bRequest") == "0x09") {
            ASSERT_LT(sets, reader->m_setReports.size());
            EXPECT_EQ(r.at("hidbench.report_data"), Hex(reader->m_setReports[sets++], 1, 8));
        } else {
            EXPECT_EQ(r.at("usbhid.setup.bRequest"), "0x01");
            ++gets;
        }
    }
    EXPECT_EQ(sets, reader->m_setReports.size());
    EXPECT_EQ(gets, reader->m_getCalls);
    for (const Row& r : d.rows) {
        if (r.at("usb.urb_type") == "'C'") {
            EXPECT_EQ(r.at("usb.urb_status"), "0") << "frame " << r.at("frame.number");
        }
    }

    // Field by field: the commands in order, each with its parameters, and each reply with
    // its echo and data.
    std::vector<Row> requests, replies;
    for (const Row& r : d.rows) {
        if (r.at("hidbench.frame").empty())
            continue;
        (r.at("hidbench.direction") == "request" ? requests : replies).push_back(r);
    }
    const std::vector<std::string> names = {"request",     "anticollision", "select",    "authenticate",
                                            "write block", "read block",    "indicator", "signal"};
    ASSERT_EQ(requests.size(), names.size());
    ASSERT_EQ(replies.size(), names.size());
    Bytes written;
    for (size_t i = 0; i < names.size(); ++i) {
        const Row& q = requests[i];
        const Row& a = replies[i];
        const Bytes& sent = reader->m_requests[i];
        const Bytes& got = reader->m_replies[i];
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(q.at("hidbench.command_name"), names[i]);
        EXPECT_EQ(q.at("hidbench.command"), Byte(sent[1]));
        EXPECT_EQ(q.at("hidbench.length"), std::to_string(sent[0]));
        EXPECT_EQ(a.at("hidbench.length"), std::to_string(got[0]));
        EXPECT_EQ(a.at("hidbench.echo"), Byte(sent[1]));
        EXPECT_EQ(a.at("hidbench.echo_ok"), "1");
        EXPECT_EQ(a.at("hidbench.command_name"), names[i]);
        switch (sent[1]) {
        case 0x20:
            EXPECT_EQ(q.at("hidbench.request_code"), "0x52");
            EXPECT_EQ(a.at("hidbench.atqa"), "0x" + Hex(Bytes{got[3], got[2]}, 0, 2));
            break;
        case 0x21: EXPECT_EQ(a.at("hidbench.uid"), "11223344"); break;
        case 0x22:
            EXPECT_EQ(q.at("hidbench.uid"), "11223344");
            EXPECT_EQ(a.at("hidbench.sak"), Byte(got[2]));
            break;
        case 0x23:
            EXPECT_EQ(q.at("hidbench.key_type"), "0x60");
            EXPECT_EQ(q.at("hidbench.block"), "1");
            EXPECT_EQ(q.at("hidbench.key"), "ffffffffffff");
            break;
        case 0x26:
            EXPECT_EQ(q.at("hidbench.block"), "1");
            EXPECT_EQ(q.at("hidbench.block_data"), Hex(sent, 3, 16));
            written.assign(sent.begin() + 3, sent.begin() + 19);
            break;
        case 0x27:
            EXPECT_EQ(q.at("hidbench.block"), "1");
            EXPECT_EQ(a.at("hidbench.block_data"), Hex(written, 0, 16));
            break;
        case 0x13: EXPECT_EQ(q.at("hidbench.indicator"), Byte(sent[2])); break;
        case 0x12:
            // Beyond the length byte of 3, as the bench sends them.
            EXPECT_EQ(q.at("hidbench.signal"), "010500");
            break;
        default: ADD_FAILURE() << "unexpected command " << Byte(sent[1]);
        }
    }
}

TEST_F(WiresharkBench, ConverterFrameWithBrokenCrcIsFlagged)
{
    // A reply with a wrong CRC-8 from the converter, then a request with one to it.
    converter->m_badReplyCrc = true;
    dlg.m_converter.Relookup();
    unsigned char value[8];
    ASSERT_TRUE(dlg.ConverterReadGid(value));
    converter->m_badReplyCrc = false;
    const unsigned char bad[4] = {0x01, 0x03, 0x00, 0xC1};
    memcpy(dlg.m_frame, bad, sizeof bad);
    ASSERT_TRUE(dlg.SendConverterFrame());
    ASSERT_TRUE(dlg.WaitConverterReply());
    Dissection d = Read();

    std::vector<std::string> seen;
    for (const Row& r : d.rows) {
        if (r.at("hidbench.frame").empty())
            continue;
        bool flagged = r.at("_ws.expert.message").find("Wrong CRC-8") != std::string::npos;
        seen.push_back(r.at("hidbench.direction") + " crc " + r.at("hidbench.crc") + " ok " + r.at("hidbench.crc_ok") +
                       (flagged ? " flagged" : ""));
    }
    const Bytes& badReply = converter->m_replies[0];
    const Bytes& refusal = converter->m_replies[1];
    ASSERT_GE(badReply.size(), 4u);
    ASSERT_GE(refusal.size(), 4u);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "request crc 0xc0 ok 1", "reply crc " + Byte(badReply[badReply[2] + 3]) + " ok 0 flagged",
                        "request crc 0xc1 ok 0 flagged", "reply crc " + Byte(refusal[refusal[2] + 3]) + " ok 1"}));
    // The wrong one is wrong indeed.
    EXPECT_NE(badReply[badReply[2] + 3], Crc8(&badReply[1], (unsigned char)(badReply[2] + 2)));
}

TEST_F(WiresharkBench, GidStampsAndParameterWritesAreNamedInEachDevicesForm)
{
    unsigned char key[8];
    std::string error;
    ASSERT_TRUE(LoadGidKey(key, &error)) << error;
    dlg.SetGidKey(key);
    host.m_check[IDC_AUTO_READER_GID] = 1;
    dlg.OnAutoReaderGid();
    host.m_check[IDC_AUTO_CONVERTER_GID] = 1;
    dlg.OnAutoConverterGid();
    dlg.ReaderGidTick();
    dlg.ConverterGidTick();
    dlg.OnRestoreParams();
    const std::string stamp = "2024-05-01 10:20:30";
    ASSERT_NE(host.m_pane.find(TXT_READER_GID_UPDATED + stamp), std::string::npos) << host.m_pane;
    ASSERT_NE(host.m_pane.find(TXT_CONVERTER_GID_UPDATED + stamp), std::string::npos) << host.m_pane;
    Dissection d = Read();

    // Each frame as "command byte name [stored time]", per device and in order; the
    // command bytes are the ones the simulated firmware took.
    std::map<std::string, std::vector<std::string>> seen;
    for (const Row& r : d.rows) {
        if (r.at("hidbench.frame").empty())
            continue;
        std::string byte = r.at(r.at("hidbench.direction") == "request" ? "hidbench.command" : "hidbench.echo");
        std::string text = r.at("hidbench.direction") + " " + byte + " " + r.at("hidbench.command_name");
        if (!r.at("hidbench.gid_time_text").empty())
            text += " " + r.at("hidbench.gid_time_text");
        seen[r.at("hidbench.device")].push_back(text);
    }
    auto expect = [](const auto& requests, const std::vector<std::string>& names,
                     const std::map<unsigned char, std::string>& times) {
        std::vector<std::string> out;
        for (size_t i = 0; i < requests.size() && i < names.size(); ++i) {
            unsigned char cmd = requests[i][1]; // after the length, or the converter's start byte
            out.push_back("request " + Byte(cmd) + " " + names[i]);
            auto t = times.find(cmd);
            out.push_back("reply " + Byte(cmd) + " " + names[i] + (t == times.end() ? "" : " " + t->second));
        }
        return out;
    };
    ASSERT_EQ(reader->m_requests.size(), 7u);
    ASSERT_EQ(converter->m_requests.size(), 2u);
    EXPECT_EQ(seen["reader"], expect(reader->m_requests,
                                     {"GID set", "GID read", "write parameters", "write parameters", "indicator",
                                      "signal", "indicator"},
                                     {{0x15, stamp}}));
    EXPECT_EQ(seen["converter"], expect(converter->m_requests, {"GID set", "GID read"}, {{0x03, stamp}}));
    // The converter's frames carry a CRC-8, and each is right.
    for (const Row& r : d.rows) {
        if (r.at("hidbench.device") == "converter" && !r.at("hidbench.frame").empty()) {
            EXPECT_EQ(r.at("hidbench.crc_ok"), "1") << "frame " << r.at("frame.number");
        }
    }
}

// A length field past the bench's 120-byte buffer moves 15 reports each way; the frame
// ends there, and the next one is read on its own.
TEST(WiresharkLongFrames, LengthPastTheBufferEndsTheFrameAtFifteenReports)
{
    CTempDir dir;
    CFakeClock clock;
    CTestHost host;
    CSimBus bus;
    auto reader = std::make_shared<CSimEchoDevice>(HIDBENCH_VENDOR_ID, HIDBENCH_READER_PID, READER_FRAME);
    auto converter = std::make_shared<CSimEchoDevice>(HIDBENCH_VENDOR_ID, HIDBENCH_CONVERTER_PID, CONVERTER_FRAME);
    bus.Plug(reader);
    bus.Plug(converter);
    CTracePlatform trace{bus};
    CHidBenchDlg dlg{host, trace, clock, ""};
    dlg.OnInitDialog();
    std::string file = dir.Path("long.pcapng"), error;
    ASSERT_TRUE(trace.Start(file, &error)) << error;

    // Each frame, and how many of its bytes go out: the length byte says 240 (reader) or
    // 254 (converter) and the buffer holds 120.
    const struct {
        bool toReader;
        Bytes start;
        size_t sent;
    } frames[] = {{true, {0xF0, 0x20, 0x52}, FRAME_SIZE},
                  {true, {0x03, 0x20, 0x52}, 3},
                  {false, {0x01, 0x03, 0xFA}, FRAME_SIZE},
                  {false, {0x01, 0x03, 0x00, 0xC0}, 4}};
    dlg.m_reader.Relookup();
    dlg.m_converter.Relookup();
    std::vector<std::string> expected;
    for (const auto& f : frames) {
        memset(dlg.m_frame, 0xEE, sizeof dlg.m_frame);
        memcpy(dlg.m_frame, f.start.data(), f.start.size());
        Bytes sent(dlg.m_frame, dlg.m_frame + f.sent);
        ASSERT_TRUE(f.toReader ? dlg.SendReaderFrame() : dlg.SendConverterFrame());
        ASSERT_TRUE(f.toReader ? dlg.WaitReaderReply() : dlg.WaitConverterReply());
        std::string who = f.toReader ? "reader " : "converter ";
        expected.push_back(who + "request " + Hex(sent, 0, sent.size()));
        expected.push_back(who + "reply " + Hex(sent, 0, sent.size()));
    }
    EXPECT_EQ(reader->m_setReports.size(), 16u);
    EXPECT_EQ(converter->m_setReports.size(), 16u);
    trace.Stop();

    Dissection d = Tshark(dir, file, kFields);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.errors, "");
    EXPECT_EQ(Events(d), expected);
    size_t flagged = 0;
    for (const Row& r : d.rows) {
        if (r.at("hidbench.frame").empty())
            continue;
        bool longFrame = r.at("hidbench.frame").size() == 2 * FRAME_SIZE;
        bool warned = r.at("_ws.expert.message").find("longer than the bench's 120 bytes") != std::string::npos;
        EXPECT_EQ(warned, longFrame) << "frame " << r.at("frame.number");
        flagged += warned;
    }
    EXPECT_EQ(flagged, 4u);
}

TEST_F(WiresharkBench, TraceOfReaderUnpluggedMidFrameStillOpens)
{
    // The reader goes away right after the first of the three reports of the block write.
    reader->m_onRequest = [this](const Bytes& request) {
        if (request[1] == 0x23)
            bus.UnplugAfterCall(3, reader); // the two polls for this reply, then that report
    };
    dlg.MonitorTick();
    EXPECT_NE(host.m_pane.find(TXT_WRITE_FAILED), std::string::npos) << host.m_pane;
    dlg.MonitorTick(); // no reader: nothing to trace
    Dissection d = Read();

    std::vector<std::string> events = Events(d);
    ASSERT_GE(events.size(), 2u);
    // The request was cut after one report; the failed call is the last thing traced.
    EXPECT_EQ(events.back(), "reader request failed");
    const Bytes& lastReply = reader->m_replies.back();
    EXPECT_EQ(events[events.size() - 2], "reader reply " + Hex(lastReply, 0, ReaderLength(lastReply)));
    const Row* failed = nullptr;
    for (const Row& r : d.rows)
        if (r.at("hidbench.failed") == "1")
            failed = &r;
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->at("usb.urb_status"), "-32");
    EXPECT_NE(failed->at("_ws.expert.message").find("Frame left incomplete"), std::string::npos)
        << failed->at("_ws.expert.message");
    EXPECT_EQ(failed, &d.rows.back());
}

TEST_F(WiresharkBench, TraceCutShortByAFullDiskStillOpens)
{
    // A file size limit stands for the full disk: writes past it fail with EFBIG.
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    struct rlimit saved, limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    limit = saved;
    limit.rlim_cur = 4000;
    std::vector<std::string> failures;
    trace.SetFailureHandler([&](const std::string& why) { failures.push_back(why); });
    // Every transfer is due to be written at once, so the limit falls inside a tick.
    trace.SetTimeSource([] {
        static int64_t usec = 0;
        return usec += 1000000;
    });
    setrlimit(RLIMIT_FSIZE, &limit);
    dlg.MonitorTick();
    trace.Stop();
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_NE(host.m_pane.find("读卡器测试成功第 1 个"), std::string::npos);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], file + ": " + strerror(EFBIG));

    // What was written before the limit reads as it was sent: the first requests of the
    // tick, their polls and replies, up to a whole block.
    Dissection d = Read();
    std::vector<std::string> events = Events(d);
    ASSERT_GE(events.size(), 3u);
    EXPECT_LT(events.size(), 3 * reader->m_requests.size());
    for (size_t i = 0; i < events.size(); ++i) {
        const Bytes& frame = i % 3 == 0 ? reader->m_requests[i / 3] : reader->m_replies[i / 3];
        EXPECT_EQ(events[i], i % 3 == 1 ? std::string("reader not ready")
                                        : std::string(i % 3 ? "reader reply " : "reader request ") +
                                              Hex(frame, 0, ReaderLength(frame)));
    }
}

#ifdef HIDBENCH_CLI_PATH
int RunCli(const std::string& args, std::string* err, const CTempDir& dir)
{
    std::string cmd = Quote(HIDBENCH_CLI_PATH) + " " + args + " >/dev/null 2>" + Quote(dir.Path("cli.err"));
    int status = system(cmd.c_str());
    *err = dir.Read("cli.err");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WiresharkCli, TraceOptionWritesWhatTheMonitorSent)
{
    CTempDir dir;
    std::string file = dir.Path("cli.pcapng");
    std::string err;
    EXPECT_EQ(RunCli("--simulate --sim-devices reader --trace " + Quote(file) + " monitor --ticks 1", &err, dir), 0)
        << err;
    Dissection d = Tshark(dir, file, kFields);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.errors, "");
    std::vector<std::string> names;
    for (const Row& r : d.rows)
        if (r.at("hidbench.direction") == "request" && !r.at("hidbench.frame").empty())
            names.push_back(r.at("hidbench.command_name"));
    EXPECT_EQ(names, (std::vector<std::string>{"request", "anticollision", "select", "authenticate", "write block",
                                               "read block", "indicator", "signal"}));

    EXPECT_EQ(RunCli("--simulate --trace /dev/full monitor --ticks 1", &err, dir), 2);
    EXPECT_EQ(err, "hidbench-cli: --trace: cannot write /dev/full: " + std::string(strerror(ENOSPC)) + "\n");
}
#endif

} // namespace
