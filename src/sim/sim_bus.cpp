/*
 * Carries the host's HID calls to virtual devices held in memory. OpenPath turns an interface path
 * into a handle; SetFeature and GetFeature resolve that handle and pass the report to its device,
 * which gathers a request in 8-byte pieces, gets the reply from Process and hands it out piece by
 * piece. Open, attributes, caps, set and get each begin with CountCall, which may make the call
 * fail, and end with AfterCall, which may unplug a device, so both faults run on one call counter.
 */
#include "sim/sim_bus.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

// ---- CSimDevice -------------------------------------------------------------------

CSimDevice::CSimDevice(unsigned short vendorId, unsigned short productId, FrameKind framing)
    : m_vendorId(vendorId), m_productId(productId), m_framing(framing)
{
}

CSimDevice::~CSimDevice() {}

int CSimDevice::OnSetFeature(const unsigned char* report, unsigned long length)
{
    m_setReports.emplace_back(report, report + length);
    // Byte 0 is the report id and is left out. Short reports are padded with zeros, so m_incoming
    // grows by exactly 8 bytes a report and its size divided by 8 counts reports.
    unsigned char bytes[8] = {0};
    if (length > 1)
        memcpy(bytes, report + 1, std::min<unsigned long>(8, length - 1));

    if (m_incoming.empty()) {
        // The first report of a request: its own length rule says how many follow. The
        // firmware's buffer holds 120 bytes, as the host's does, so a longer frame is
        // whole after 15 reports.
        unsigned length = FrameLength(bytes, m_framing);
        // Rounds up to whole reports: a 19-byte frame needs (19 + 7) / 8 = 3.
        m_expect = length <= 8 ? 1 : (length + 7) / 8;
        if (m_expect > FRAME_REPORTS)
            m_expect = FRAME_REPORTS;
        // A new request drops whatever reply was still waiting to be read.
        m_reply.clear();
        m_replyPos = 0;
        m_pending = false;
    }
    m_incoming.insert(m_incoming.end(), bytes, bytes + 8);
    if (m_incoming.size() / 8 < m_expect)
        return 1;

    std::vector<unsigned char> request;
    // Leaves m_incoming empty, which is how the next report is recognised as the first of a new
    // request.
    request.swap(m_incoming);
    m_requests.push_back(request);
    std::vector<unsigned char> reply = Process(request);
    if (reply.empty())
        return 1;
    if (m_wrongEcho && reply.size() > 1)
        reply[1] = (unsigned char)(request[1] ^ 0xFF);
    m_reply = reply;
    m_replyPos = 0;
    m_pending = true;
    // Reloaded for each reply, so every request waits the full number of polls again.
    m_busyLeft = m_busyPolls;
    return 1;
}

int CSimDevice::OnGetFeature(unsigned char* report, unsigned long length)
{
    ++m_getCalls;
    unsigned char bytes[8];
    memset(bytes, 0, sizeof bytes);
    // Busy polls are spent only before the first piece of a reply: with m_busyPolls at 2, two gets
    // answer not ready, the third brings bytes 0 to 7, and the rest follows without a wait.
    if (!m_pending || m_busyForever || (m_replyPos == 0 && m_busyLeft > 0)) {
        if (m_pending && m_replyPos == 0 && m_busyLeft > 0)
            --m_busyLeft;
        bytes[0] = NotReadyByte();
    } else {
        // The last piece is filled up with zeros: an 18-byte reply takes three gets, and the third
        // carries 2 bytes and 6 zeros.
        for (size_t i = 0; i < 8 && m_replyPos + i < m_reply.size(); ++i)
            bytes[i] = m_reply[m_replyPos + i];
        m_replyPos += 8;
        if (m_replyPos >= m_reply.size()) {
            m_pending = false;
            m_reply.clear();
            m_replyPos = 0;
        }
    }
    // Byte 0 of the caller's buffer, the report id, is left as it was.
    if (length > 1)
        memcpy(report + 1, bytes, std::min<unsigned long>(8, length - 1));
    return 1;
}

std::vector<unsigned char> CSimEchoDevice::Process(const std::vector<unsigned char>& request)
{
    return request;
}

// ---- CSimBus ----------------------------------------------------------------------

CSimBus::CSimBus() {}
CSimBus::~CSimBus() {}

void CSimBus::Plug(std::shared_ptr<CSimDevice> device)
{
    PlugAt(m_devices.size(), std::move(device));
}

void CSimBus::PlugAt(size_t position, std::shared_ptr<CSimDevice> device)
{
    // A null device or one already on the bus is ignored, so a device appears at most once in
    // m_devices.
    if (!device || IsPlugged(device.get()))
        return;
    // Kept by the device, not in a table here: readers swapped in for days would
    // otherwise leave an entry each.
    if (!device->m_serial)
        device->m_serial = m_nextSerial++;
    // A fresh number for each plugging-in is what kills handles from an earlier one. It must be
    // stored before the move below empties the pointer.
    m_attachment[device.get()] = m_nextAttachment++;
    position = std::min(position, m_devices.size());
    m_devices.insert(m_devices.begin() + position, std::move(device));
}

void CSimBus::Unplug(const std::shared_ptr<CSimDevice>& device)
{
    auto it = std::find(m_devices.begin(), m_devices.end(), device);
    if (it == m_devices.end())
        return;
    // This comes before the erase below because UnplugAll passes a reference to an element of
    // m_devices, which that erase shifts or destroys. Open handles stay in m_handles and fail in
    // Resolve.
    m_attachment.erase(device.get());
    m_devices.erase(it);
}

void CSimBus::UnplugAll()
{
    while (!m_devices.empty())
        Unplug(m_devices.front());
}

bool CSimBus::IsPlugged(const CSimDevice* device) const
{
    for (const auto& d : m_devices)
        if (d.get() == device)
            return true;
    return false;
}

void CSimBus::FailCall(unsigned long n)
{
    // Turned into an absolute call number: after 7 calls, n = 1 gives 8, the very next call. 0 can
    // mean "none" because counting starts at 1.
    m_failAt = n ? m_calls + n : 0;
}

void CSimBus::UnplugAfterCall(unsigned long n, std::shared_ptr<CSimDevice> device)
{
    m_unplugAt = n ? m_calls + n : 0;
    m_unplugDevice = n ? std::move(device) : nullptr;
}

bool CSimBus::CountCall()
{
    ++m_calls;
    bool fail = m_failAt != 0 && m_calls == m_failAt;
    if (fail) {
        // Cleared so that the fault strikes once.
        m_failAt = 0;
        m_lastError = "simulated fault: HID call " + std::to_string(m_calls) + " fails";
    }
    return !fail;
}

bool CSimBus::Fits(const CSimDevice& device, unsigned long length)
{
    if (length == device.m_featureLength)
        return true;
    // hid.dll refuses any other length with ERROR_INVALID_PARAMETER.
    m_lastError = "the report is " + std::to_string(length) + " bytes, the device's are " +
                  std::to_string(device.m_featureLength);
    return false;
}

void CSimBus::AfterCall()
{
    // Runs after the call has its result, so the call that triggers the unplug still succeeds and
    // the next one finds the device gone.
    if (m_unplugAt != 0 && m_calls >= m_unplugAt) {
        m_unplugAt = 0;
        std::shared_ptr<CSimDevice> device = std::move(m_unplugDevice);
        Unplug(device);
    }
}

std::string CSimBus::NameOf(const CSimDevice& device) const
{
    if (!device.m_interfaceName.empty())
        return device.m_interfaceName;
    // Stays the same when the device object is plugged in again, so its generated name and path do
    // too.
    unsigned long serial = device.m_serial;
    char name[160];
    // Laid out as Windows names keyboard interface keys, mixed case included.
    snprintf(name, sizeof name, "##?#HID#VID_%04X&PID_%04X#SIM%04lu#{884b96c3-56ef-11d1-bc8c-00a0c91405dd}",
             device.m_vendorId, device.m_productId, serial);
    return name;
}

int CSimBus::OpenInterfaceList()
{
    if (m_listMissing) {
        m_lastError = "simulated fault: the keyboard interface class is missing";
        return 0;
    }
    ++m_listOpen;
    return 1;
}

int CSimBus::EnumInterface(unsigned long index, char* name, unsigned long size)
{
    // Built anew for each index, so plugging or unplugging during an enumeration shifts the names
    // that follow.
    std::vector<std::string> names = m_extraNames;
    for (const auto& d : m_devices)
        if (d->m_keyboard)
            names.push_back(NameOf(*d));
    if (index >= names.size() || names[index].size() + 1 > size)
        return 0;
    memcpy(name, names[index].c_str(), names[index].size() + 1);
    return 1;
}

void CSimBus::CloseInterfaceList()
{
    if (m_listOpen > 0)
        --m_listOpen;
}

void CSimBus::LowerName(char* name)
{
    // The cast matters: tolower is undefined for negative values, which a plain char can hold.
    for (; *name; ++name)
        *name = (char)tolower((unsigned char)*name);
}

std::string CSimBus::InterfacePath(const char* lowerName)
{
    // Swaps the first four characters of the name, "##?#", for the "\\?\" prefix that Windows
    // device paths start with.
    return std::string("\\\\?\\") + (strlen(lowerName) > 4 ? lowerName + 4 : "");
}

std::shared_ptr<CSimDevice> CSimBus::Resolve(HANDLE h)
{
    auto it = m_handles.find((intptr_t)h);
    if (it == m_handles.end()) {
        m_lastError = "no device open: the handle is closed or was never opened";
        return nullptr;
    }
    std::shared_ptr<CSimDevice> device = it->second.device.lock();
    // A handle outlives its device's attachment only as a dead handle, as on a real bus.
    auto att = device ? m_attachment.find(device.get()) : m_attachment.end();
    // A device plugged in as attachment 1, removed and plugged in again has number 2; a handle
    // opened before still holds 1 and is refused, even though the object is the same.
    if (att == m_attachment.end() || att->second != it->second.attachment) {
        m_lastError = "the device was unplugged";
        return nullptr;
    }
    return device;
}

HANDLE CSimBus::OpenPath(const char* path)
{
    bool ok = CountCall();
    std::shared_ptr<CSimDevice> target;
    for (const auto& d : m_devices) {
        std::string name = NameOf(*d);
        std::vector<char> lower(name.begin(), name.end());
        lower.push_back('\0');
        LowerName(lower.data());
        // The comparison is exact against the lower-cased name, so a path in mixed case finds
        // nothing. m_extraNames are not searched: they can be enumerated but not opened.
        if (d->m_keyboard && InterfacePath(lower.data()) == path) {
            target = d;
            break;
        }
    }
    HANDLE result = INVALID_HANDLE_VALUE;
    if (ok && target) {
        // Numbers only go up, so a closed handle cannot come to mean a device opened later.
        intptr_t id = m_nextHandle++;
        m_handles[id] = Handle{target, m_attachment[target.get()]};
        result = (HANDLE)id;
    } else if (ok) {
        m_lastError = std::string("no such device: nothing is plugged in at ") + path;
    }
    AfterCall();
    return result;
}

void CSimBus::CloseDevice(HANDLE h)
{
    m_handles.erase((intptr_t)h);
}

int CSimBus::GetAttributes(HANDLE h, HIDD_ATTRIBUTES* attributes)
{
    bool ok = CountCall();
    // Resolve is skipped when the call was chosen to fail, or it could overwrite the simulated
    // fault's text in m_lastError.
    std::shared_ptr<CSimDevice> d = ok ? Resolve(h) : nullptr;
    int result = 0;
    if (ok && d) {
        attributes->VendorID = d->m_vendorId;
        attributes->ProductID = d->m_productId;
        attributes->VersionNumber = d->m_release;
        result = 1;
    }
    AfterCall();
    return result;
}

int CSimBus::GetCaps(HANDLE h, HIDP_CAPS* caps)
{
    bool ok = CountCall();
    std::shared_ptr<CSimDevice> d = ok ? Resolve(h) : nullptr;
    int result = 0;
    if (ok && d) {
        memset(caps, 0, sizeof *caps);
        // Usage page 1 with usage 6 is a keyboard in the HID usage tables.
        caps->UsagePage = 0x01;
        caps->Usage = 0x06;
        caps->InputReportByteLength = 9;
        caps->OutputReportByteLength = 2;
        // The same length Fits demands of every set and get, report id included.
        caps->FeatureReportByteLength = d->m_featureLength;
        result = 1;
    }
    AfterCall();
    return result;
}

int CSimBus::SetFeature(HANDLE h, unsigned char* report, unsigned long length)
{
    bool ok = CountCall();
    std::shared_ptr<CSimDevice> d = ok ? Resolve(h) : nullptr;
    // The tests run in this order so that m_lastError names the first obstacle: injected fault,
    // dead handle, then wrong length. The device sees only reports that pass all three.
    int result = ok && d && Fits(*d, length) ? d->OnSetFeature(report, length) : 0;
    AfterCall();
    return result;
}

int CSimBus::GetFeature(HANDLE h, unsigned char* report, unsigned long length)
{
    bool ok = CountCall();
    std::shared_ptr<CSimDevice> d = ok ? Resolve(h) : nullptr;
    int result = ok && d && Fits(*d, length) ? d->OnGetFeature(report, length) : 0;
    AfterCall();
    return result;
}

HANDLE CSimBus::CreateNamedMutex(const char*)
{
    // The name is ignored and no locking takes place; the count only makes a non-null handle
    // value, 0x10001 for the first.
    ++m_mutexes;
    return (HANDLE)(intptr_t)(0x10000 + m_mutexes);
}

void CSimBus::CloseNamedMutex(HANDLE)
{
    --m_mutexes;
}
