/*
 * Sits between the device code and the wrapped platform, recording handles and identities whether
 * or not a trace runs, so that a trace started midway can still name devices already open. A
 * feature call finds its device, is timed around the inner call, and then becomes two packets, a
 * submission and a completion. The first transfer of a device in each trace also declares its
 * capture interface. When writing fails the writer is dropped, and feature calls go straight to
 * the inner platform again.
 */
#include "trace/trace_platform.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "link/hid_device.h"

namespace {

const uint16_t kLinkTypeUsbmon = 220; // LINKTYPE_USB_LINUX_MMAPPED: 64-byte header
const size_t kUsbmonHeader = 64;

// usbmon speaks in Linux error numbers, whatever system wrote the trace.
const int32_t kInProgress = -115; // -EINPROGRESS: a submission
const int32_t kStalled = -32;     // -EPIPE: the device refused the request
const int32_t kNoDevice = -19;    // -ENODEV

const uint32_t kUrbDirIn = 0x0200;

// Wall-clock time, since capture timestamps count from the epoch. If the clock is set back during
// a call, the end can come out before the start.
int64_t SystemMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Only the low 16 bits of v are kept, low byte first whatever the host's byte order: 0x0301 is
// stored as 01 03.
void Le16(unsigned char* p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

void Le32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

void Le64(unsigned char* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

// Announce and Transfer fill this by position, so a field added or moved here must be matched in
// each of their initialisers.
struct Urb {
    uint64_t id;
    char type; // 'S' submission, 'C' completion
    bool in;   // device to host
    uint8_t address;
    const unsigned char* setup; // submissions only
    int64_t usec;
    int32_t status;
    uint32_t length;   // requested (submission) or moved (completion)
    uint32_t captured; // data bytes that follow the header
};

// h must have room for kUsbmonHeader bytes. They are cleared first because the fields not set
// below must read as zero, not as remains of the packet built before in the same buffer.
void UsbmonHeader(unsigned char* h, const Urb& u)
{
    memset(h, 0, kUsbmonHeader);
    Le64(h, u.id);
    h[8] = (unsigned char)u.type;
    h[9] = 2;                   // control transfer
    h[10] = u.in ? 0x80 : 0x00; // endpoint 0 and its direction
    h[11] = u.address;
    Le16(h + 12, 1); // bus 1
    // Zero means that the setup bytes are there, which holds for submissions only.
    h[14] = u.setup ? 0 : '-';
    // Zero means that data bytes follow the header. A GET submission has nothing to show yet and
    // is marked '<'; a SET completion showed its bytes at submission and is marked '>'.
    h[15] = u.captured ? 0 : (u.type == 'S' ? '<' : '>');
    // Seconds and the microseconds left over are separate fields: 1700000000250000 becomes
    // 1700000000 and 250000.
    Le64(h + 16, (uint64_t)(u.usec / 1000000));
    Le32(h + 24, (uint32_t)(u.usec % 1000000));
    // The cast keeps the two's complement bits, so -115 is stored as 0xFFFFFF8D.
    Le32(h + 28, (uint32_t)u.status);
    Le32(h + 32, u.length);
    Le32(h + 36, u.captured);
    if (u.setup)
        memcpy(h + 40, u.setup, 8);
    Le32(h + 56, u.in ? kUrbDirIn : 0);
}

// Fills exactly 8 bytes. A GET_REPORT for 65 bytes of feature report 0 comes out as A1 01 00 03 00
// 00 41 00.
void Setup(unsigned char* s, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint16_t length)
{
    s[0] = requestType;
    s[1] = request;
    Le16(s + 2, value);
    Le16(s + 4, index);
    Le16(s + 6, length);
}

} // namespace

const char* TraceDeviceKind(uint16_t vendorId, uint16_t productId)
{
    if (vendorId == HIDBENCH_VENDOR_ID && productId == HIDBENCH_READER_PID)
        return "reader";
    if (vendorId == HIDBENCH_VENDOR_ID && productId == HIDBENCH_CONVERTER_PID)
        return "converter";
    return "device";
}

// The inner platform is held by reference and must outlive this object.
CTracePlatform::CTracePlatform(CHidPlatform& inner) : m_inner(inner), m_now(SystemMicroseconds) {}

// Stop can call the failure handler from here, so whatever the handler uses must still exist when
// this object is destroyed.
CTracePlatform::~CTracePlatform()
{
    Stop();
}

// When the file cannot be created, a trace already running goes on, because only the overload
// below stops it.
int CTracePlatform::Start(const std::string& path, std::string* error)
{
    std::string reason;
    std::unique_ptr<CTraceFile> file = CTraceFile::Create(path, &reason);
    if (!file) {
        *error = path + ": " + reason;
        return 0;
    }
    return Start(std::move(file), path, error);
}

int CTracePlatform::Start(std::unique_ptr<CTraceOutput> output, const std::string& name, std::string* error)
{
    // The old trace ends before m_path changes, so a failure while closing it is reported under
    // its own name. If Begin then fails, no trace is left running.
    Stop();
    std::unique_ptr<CPcapngWriter> writer(new CPcapngWriter(std::move(output)));
    if (!writer->Begin(HIDBENCH_TRACE_APPLICATION)) {
        *error = name + ": " + writer->Error();
        return 0;
    }
    // Installed only after Begin has succeeded, so Tracing() never reports a writer that could not
    // start.
    m_writer = std::move(writer);
    m_path = name;
    // A new number makes every stored interfaceId stale without a walk over m_devices: a device
    // announced in trace 1 no longer matches trace 2 and is announced again at its next transfer.
    ++m_trace;
    return 1;
}

// Does nothing when no trace runs, so Start and the destructor can call it unconditionally.
void CTracePlatform::Stop()
{
    if (!m_writer)
        return;
    if (!m_writer->Finish()) {
        Fail();
        return;
    }
    m_writer.reset();
}

// Needs a writer. The message is built first because the error text comes from the writer, and the
// writer is gone before the handler runs, so the handler already sees Tracing() as false.
void CTracePlatform::Fail()
{
    std::string message = m_path + ": " + m_writer->Error();
    m_writer.reset();
    if (m_onFailure)
        m_onFailure(message);
}

// ---- the calls that only pass through -----------------------------------------------

int CTracePlatform::OpenInterfaceList()
{
    return m_inner.OpenInterfaceList();
}

int CTracePlatform::EnumInterface(unsigned long index, char* name, unsigned long size)
{
    return m_inner.EnumInterface(index, name, size);
}

void CTracePlatform::CloseInterfaceList()
{
    m_inner.CloseInterfaceList();
}
void CTracePlatform::LowerName(char* name)
{
    m_inner.LowerName(name);
}
std::string CTracePlatform::InterfacePath(const char* lowerName)
{
    return m_inner.InterfacePath(lowerName);
}
int CTracePlatform::GetCaps(HANDLE h, HIDP_CAPS* caps)
{
    return m_inner.GetCaps(h, caps);
}
HANDLE CTracePlatform::CreateNamedMutex(const char* name)
{
    return m_inner.CreateNamedMutex(name);
}
void CTracePlatform::CloseNamedMutex(HANDLE h)
{
    m_inner.CloseNamedMutex(h);
}

// ---- which device a handle belongs to --------------------------------------------------
// A device is looked up afresh on every tick: its path is opened, its attributes read, and
// the path opened once more for the handle it keeps. So a handle takes the device last
// identified at its path, and reading other attributes there means another device.

CTracePlatform::OpenHandle* CTracePlatform::Find(HANDLE h)
{
    // Records from m_openHandles on are retired but may still hold an old handle value, so the
    // search must stop before them. The pointer returned holds only until the next OpenPath or
    // CloseDevice, which may move records.
    for (size_t i = 0; i < m_openHandles; ++i)
        if (m_handles[i].h == h)
            return &m_handles[i];
    return nullptr;
}

HANDLE CTracePlatform::OpenPath(const char* path)
{
    HANDLE h = m_inner.OpenPath(path);
    if (!IsOpenHandle(h))
        return h;
    // The vector grows only when no retired record is left: opening, closing and opening again
    // uses one slot throughout.
    if (m_openHandles == m_handles.size())
        m_handles.emplace_back();
    OpenHandle& rec = m_handles[m_openHandles++];
    rec.h = h;
    rec.path.assign(path);
    auto it = m_latestAtPath.find(path);
    // -1 means that no device is known at this path yet; GetAttributes or DeviceFor fills it in
    // later.
    rec.device = it == m_latestAtPath.end() ? -1 : it->second;
    return h;
}

// A handle without a record is still closed by the inner platform. Otherwise the last record in
// use is swapped into the gap to keep those in use together: with three open, closing slot 0
// brings slot 2 there and leaves two.
void CTracePlatform::CloseDevice(HANDLE h)
{
    m_inner.CloseDevice(h);
    OpenHandle* rec = Find(h);
    if (!rec)
        return;
    // Kept for reuse, strings and all.
    std::swap(*rec, m_handles[--m_openHandles]);
}

int CTracePlatform::GetAttributes(HANDLE h, HIDD_ATTRIBUTES* attributes)
{
    int result = m_inner.GetAttributes(h, attributes);
    OpenHandle* rec = result ? Find(h) : nullptr;
    if (!rec)
        return result;
    auto it = m_latestAtPath.find(rec->path);
    if (it != m_latestAtPath.end()) {
        const Device& d = m_devices[it->second];
        // A device that DeviceFor made from its path alone never matches, so reading its
        // attributes later adds a second, identified device with its own address.
        if (d.identified && d.vendorId == attributes->VendorID && d.productId == attributes->ProductID &&
            d.release == attributes->VersionNumber) {
            rec->device = it->second;
            return result;
        }
    }
    Device d;
    d.path = rec->path;
    d.vendorId = attributes->VendorID;
    d.productId = attributes->ProductID;
    d.release = attributes->VersionNumber;
    d.identified = true;
    d.address = m_nextAddress;
    // USB addresses are 7 bits; a bus reuses them as devices come and go.
    m_nextAddress = m_nextAddress == 127 ? 1 : m_nextAddress + 1;
    // Devices are only appended, never removed, so the indices kept in handles and in
    // m_latestAtPath stay valid. References into the vector do not survive this call.
    m_devices.push_back(d);
    rec->device = (int)m_devices.size() - 1;
    // Other handles already open at this path keep their earlier device; only later opens and
    // attribute reads take the new one.
    m_latestAtPath[rec->path] = rec->device;
    return result;
}

// Always returns a valid index, which Transfer uses unchecked. All calls without a recorded handle
// share one entry, made at the first such call.
int CTracePlatform::DeviceFor(HANDLE h)
{
    OpenHandle* rec = IsOpenHandle(h) ? Find(h) : nullptr;
    if (!rec) {
        // A frame operation on a device that no lookup found fails at its first call.
        if (m_noDevice < 0) {
            Device d;
            d.present = false;
            m_devices.push_back(d);
            m_noDevice = (int)m_devices.size() - 1;
        }
        return m_noDevice;
    }
    if (rec->device < 0) {
        // Opened without its attributes ever read: named by its path alone.
        Device d;
        d.path = rec->path;
        d.address = m_nextAddress;
        m_nextAddress = m_nextAddress == 127 ? 1 : m_nextAddress + 1;
        m_devices.push_back(d);
        rec->device = (int)m_devices.size() - 1;
        // Remembered by path, so the next open there takes this device instead of using up another
        // address.
        m_latestAtPath[rec->path] = rec->device;
    }
    return rec->device;
}

// ---- writing -----------------------------------------------------------------------------

void CTracePlatform::Announce(Device& d, int64_t usec)
{
    // Names come out as hidbench-reader-5, hidbench-7 or hidbench-none.
    char name[64];
    std::string description;
    if (!d.present) {
        snprintf(name, sizeof name, "hidbench-none");
        description = "no device open: the last lookup found none";
    } else if (!d.identified) {
        snprintf(name, sizeof name, "hidbench-%u", (unsigned)d.address);
        description = "device of unknown identity at " + d.path;
    } else {
        const char* kind = TraceDeviceKind(d.vendorId, d.productId);
        snprintf(name, sizeof name, "hidbench-%s-%u", kind, (unsigned)d.address);
        char ids[96];
        snprintf(ids, sizeof ids, "%s, vendor 0x%04X, product 0x%04X, release 0x%04X, at ", kind, (unsigned)d.vendorId,
                 (unsigned)d.productId, (unsigned)d.release);
        description = ids + d.path;
    }
    // The interface has to exist before any packet refers to its id. Storing the trace number
    // beside it keeps Transfer from announcing the device again in this trace.
    d.interfaceId = m_writer->AddInterface(kLinkTypeUsbmon, name, description);
    d.trace = m_trace;
    // Without vendor and product ids there is nothing to rebuild descriptors from.
    if (!d.identified)
        return;

    // Wireshark learns that interface 0 is a HID interface only from the configuration
    // descriptor, as it would at enumeration. The program never reads the descriptors, so
    // they are rebuilt here from what it did read, and say so.
    const unsigned char device[18] = {18,
                                      1,
                                      0x00,
                                      0x02,
                                      0,
                                      0,
                                      0,
                                      64,
                                      (unsigned char)d.vendorId,
                                      (unsigned char)(d.vendorId >> 8),
                                      (unsigned char)d.productId,
                                      (unsigned char)(d.productId >> 8),
                                      (unsigned char)d.release,
                                      (unsigned char)(d.release >> 8),
                                      0,
                                      0,
                                      0,
                                      1};
    const unsigned char config[34] = {9, 2,    34,   0,    1, 1, 0,    0x80, 50, // configuration: one interface
                                      9, 4,    0,    0,    1, 3, 0,    0,    0,  // interface 0: HID, one endpoint
                                      9, 0x21, 0x11, 0x01, 0, 1, 0x22, 0,    0,  // HID 1.11, report descriptor not read
                                      7, 5,    0x81, 3,    8, 0, 10};            // interrupt IN
    struct {
        const unsigned char* bytes;
        uint16_t size;
        uint16_t type;
        const char* comment;
    } descriptors[] = {{device, sizeof device, 0x0100,
                        "HidBench: descriptors rebuilt from the device's HID attributes (vendor, product, release), "
                        "so that Wireshark knows interface 0 as HID; they were not read from the device"},
                       {config, sizeof config, 0x0200, nullptr}};
    unsigned char head[kUsbmonHeader];
    for (const auto& desc : descriptors) {
        unsigned char setup[8];
        // A standard GET_DESCRIPTOR request, with the descriptor type in the high byte of the
        // value: 0x0100 for device, 0x0200 for configuration.
        Setup(setup, 0x80, 6, desc.type, 0, desc.size);
        // Both halves of an exchange carry the same id, which ties the completion to its
        // submission. They take the start time of the transfer that caused the announcement, so
        // they are not dated after it.
        uint64_t id = m_nextUrb++;
        UsbmonHeader(head, Urb{id, 'S', true, d.address, setup, usec, kInProgress, desc.size, 0});
        m_writer->AddPacket(d.interfaceId, usec, head, sizeof head, nullptr, 0, desc.comment);
        UsbmonHeader(head, Urb{id, 'C', true, d.address, nullptr, usec, 0, desc.size, desc.size});
        m_writer->AddPacket(d.interfaceId, usec, head, sizeof head, desc.bytes, desc.size);
    }
}

void CTracePlatform::Transfer(int index, bool set, unsigned char* report, unsigned long length, int result,
                              int64_t start, int64_t end)
{
    // Taken by index because DeviceFor may have grown m_devices; nothing below appends to it, so
    // the reference holds to the end.
    Device& d = m_devices[index];
    if (d.trace != m_trace)
        Announce(d, start);

    // HID class requests to interface 0: SET_REPORT (0x09) or GET_REPORT (0x01), report
    // type feature (3) in the high byte of wValue, the report id in its low byte.
    uint16_t size = length > 0xFFFF ? 0xFFFF : (uint16_t)length;
    // The length field has 16 bits, so a length of 70000 is recorded as 65535. With a length of
    // zero the report is not read and the id is 0.
    unsigned char reportId = size ? report[0] : 0;
    unsigned char setup[8];
    // For report id 2 the value is 0x0302.
    Setup(setup, set ? 0x21 : 0xA1, set ? 0x09 : 0x01, (uint16_t)(0x0300 | reportId), 0, size);

    // Any failed call on a present device is recorded as a stall, whatever the actual cause.
    int32_t status = result ? 0 : (d.present ? kStalled : kNoDevice);
    const char* comment = nullptr;
    if (!result)
        comment = !d.present ? "no device open" : set ? "the set-feature call failed" : "the get-feature call failed";

    uint64_t id = m_nextUrb++;
    unsigned char head[kUsbmonHeader];
    // The data goes with the half that moves it. A 65-byte SET has 65 captured bytes in the
    // submission and none in the completion; a GET is the reverse, and a failed GET has none in
    // either. The captured count must equal the size given to AddPacket.
    UsbmonHeader(head, Urb{id, 'S', !set, d.address, setup, start, kInProgress, size, set ? size : 0u});
    m_writer->AddPacket(d.interfaceId, start, head, sizeof head, report, set ? size : 0);
    uint32_t moved = result ? size : 0;
    UsbmonHeader(head, Urb{id, 'C', !set, d.address, nullptr, end, status, moved, set ? 0u : moved});
    m_writer->AddPacket(d.interfaceId, end, head, sizeof head, report, set ? 0 : moved, comment);

    // Has to stay last, since Fail releases the writer. The device call is already over, so its
    // result reaches the caller whatever becomes of the trace.
    if (!m_writer->FlushIfDue(end))
        Fail();
}

int CTracePlatform::SetFeature(HANDLE h, unsigned char* report, unsigned long length)
{
    if (!m_writer)
        return m_inner.SetFeature(h, report, length);
    // Looked up before the clock is read, so that the time spent here does not count as transfer
    // time.
    int device = DeviceFor(h);
    int64_t start = m_now();
    int result = m_inner.SetFeature(h, report, length);
    int64_t end = m_now();
    Transfer(device, true, report, length, result, start, end);
    return result;
}

int CTracePlatform::GetFeature(HANDLE h, unsigned char* report, unsigned long length)
{
    if (!m_writer)
        return m_inner.GetFeature(h, report, length);
    int device = DeviceFor(h);
    int64_t start = m_now();
    int result = m_inner.GetFeature(h, report, length);
    int64_t end = m_now();
    // Recorded after the inner call because only then does the report hold the device's answer.
    Transfer(device, false, report, length, result, start, end);
    return result;
}
