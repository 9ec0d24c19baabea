#include "platform/linux/hidapi_platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <hidapi/hidapi.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/linux/report_descriptor.h"
#include "platform/native.h"

namespace {

// Usage page and usage of a keyboard top-level collection: the Windows class key lists
// only interfaces that have one, so the enumeration keeps only those too.
const unsigned short kGenericDesktop = 0x01;
const unsigned short kKeyboard = 0x06;

// The kernel refuses descriptors longer than this (HID_MAX_DESCRIPTOR_SIZE).
const size_t kMaxDescriptor = 4096;

int InitHidapi()
{
    static std::once_flag once;
    static int result = -1;
    std::call_once(once, [] { result = hid_init(); });
    return result == 0;
}

hid_device* Dev(HANDLE h)
{
    return static_cast<hid_device*>(h);
}

const char kNotOpen[] = "no device open: the handle is closed or was never opened";

// hid_error's text in UTF-8. hidapi keeps it in wchar_t, which is UTF-32 here; wcstombs
// would need a UTF-8 locale.
std::string HidError(hid_device* dev)
{
    const wchar_t* text = hid_error(dev);
    std::string out;
    for (; text && *text; ++text) {
        // Through 32 bits: a negative wchar_t comes out above 0x10FFFF and is replaced.
        unsigned long c = (uint32_t)*text;
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Why an open failed with error number err, in the operator's words, followed by
// hidapi's own.
std::string OpenFailure(int err, const std::string& detail)
{
    const char* reason = nullptr;
    switch (err) {
    case EACCES:
    case EPERM:
        // hidraw nodes belong to root until the udev rule gives them to the logged-in user.
        reason = "permission denied: install packaging/60-hidbench.rules";
        break;
    case ENOENT:
    case ENODEV:
    case ENXIO: reason = "no such device: it was unplugged"; break;
    case EBUSY: reason = "in use by another program"; break;
    }
    if (!reason)
        return detail.empty() ? std::string(strerror(err)) : detail;
    return detail.empty() ? std::string(reason) : std::string(reason) + " (" + detail + ")";
}

// The report descriptor of a hidraw node, from sysfs: the node's device number leads to
// /sys/dev/char/M:m, the hidraw device, whose device link is the HID device holding the
// descriptor. Going by number, not by name, also works for a path that is a symlink.
size_t ReadDescriptor(const std::string& path, unsigned char* buffer, size_t size)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return 0;
    char file[96];
    snprintf(file, sizeof file, "/sys/dev/char/%u:%u/device/report_descriptor", major(st.st_rdev), minor(st.st_rdev));
    FILE* f = fopen(file, "rb");
    if (!f)
        return 0;
    size_t got = fread(buffer, 1, size, f);
    fclose(f);
    return got;
}

} // namespace

CHidapiPlatform::CHidapiPlatform() : m_initialised(InitHidapi() != 0), m_listOpen(false) {}

CHidapiPlatform::~CHidapiPlatform()
{
    // hid_exit is left out on purpose: another platform object may still be using hidapi.
    for (auto& open : m_openPaths)
        hid_close(Dev(open.first));
}

int CHidapiPlatform::OpenInterfaceList()
{
    if (!m_initialised) {
        m_lastError = "hidapi could not start: " + HidError(nullptr);
        return 0;
    }
    m_names.clear();
    m_pathByLowerName.clear();

    // hidraw lists one entry per top-level collection, so an interface can come several
    // times; it is named once, where it first comes, keeping hidapi's order.
    hid_device_info* all = hid_enumerate(0, 0);
    std::set<std::string> seen;
    for (hid_device_info* d = all; d; d = d->next) {
        if (!d->path || d->usage_page != kGenericDesktop || d->usage != kKeyboard)
            continue;
        if (!seen.insert(d->path).second)
            continue;
        char prefix[64];
        // Upper-case hex as Windows writes it; the lookup lower-cases the name first.
        snprintf(prefix, sizeof prefix, "##?#HID#VID_%04X&PID_%04X#", d->vendor_id, d->product_id);
        std::string name = std::string(prefix) + d->path;
        std::string lower = name;
        LowerName(&lower[0]);
        m_names.push_back(name);
        m_pathByLowerName[lower] = d->path;
    }
    hid_free_enumeration(all);
    m_listOpen = true;
    return 1;
}

int CHidapiPlatform::EnumInterface(unsigned long index, char* name, unsigned long size)
{
    if (!m_listOpen || index >= m_names.size())
        return 0;
    const std::string& n = m_names[index];
    if (n.size() + 1 > size)
        return 0;
    memcpy(name, n.c_str(), n.size() + 1);
    return 1;
}

void CHidapiPlatform::CloseInterfaceList()
{
    // The path lookup stays until the next enumeration: a name read from the list can
    // still be turned into its path.
    m_names.clear();
    m_listOpen = false;
}

void CHidapiPlatform::LowerName(char* name)
{
    // Interface names here are ASCII (ids and a /dev path); no locale involved.
    for (char* p = name; *p; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = char(*p - 'A' + 'a');
}

std::string CHidapiPlatform::InterfacePath(const char* lowerName)
{
    auto it = m_pathByLowerName.find(lowerName);
    return it == m_pathByLowerName.end() ? std::string() : it->second;
}

HANDLE CHidapiPlatform::OpenPath(const char* path)
{
    if (!m_initialised || !path || !*path) {
        m_lastError = m_initialised ? "no path to open" : "hidapi could not start: " + HidError(nullptr);
        return INVALID_HANDLE_VALUE;
    }
    // hidapi tells the failed open(2) only as text; errno still holds its number, as
    // nothing hidapi does after the open touches it.
    errno = 0;
    hid_device* dev = hid_open_path(path);
    if (!dev) {
        int err = errno;
        m_lastError = OpenFailure(err, HidError(nullptr));
        return INVALID_HANDLE_VALUE;
    }
    m_openPaths[dev] = path;
    return dev;
}

void CHidapiPlatform::CloseDevice(HANDLE h)
{
    auto it = m_openPaths.find(h);
    if (it == m_openPaths.end())
        return;
    m_openPaths.erase(it);
    hid_close(Dev(h));
}

int CHidapiPlatform::GetAttributes(HANDLE h, HIDD_ATTRIBUTES* attributes)
{
    auto it = m_openPaths.find(h);
    if (it == m_openPaths.end()) {
        m_lastError = kNotOpen;
        return 0;
    }
    hid_device_info* info = hid_get_device_info(Dev(h));
    if (info) {
        attributes->VendorID = info->vendor_id;
        attributes->ProductID = info->product_id;
        attributes->VersionNumber = info->release_number;
        return 1;
    }
    // hid_get_device_info finds the device from fstat on the open node; where that gives
    // no usable device number (udev missing, or an emulated node such as umockdev's),
    // the enumeration entry of the same path tells the same ids.
    hid_device_info* all = hid_enumerate(0, 0);
    int found = 0;
    for (hid_device_info* d = all; d && !found; d = d->next) {
        if (d->path && it->second == d->path) {
            attributes->VendorID = d->vendor_id;
            attributes->ProductID = d->product_id;
            attributes->VersionNumber = d->release_number;
            found = 1;
        }
    }
    hid_free_enumeration(all);
    if (!found)
        m_lastError = "no longer listed: " + it->second + " was unplugged";
    return found;
}

int CHidapiPlatform::GetCaps(HANDLE h, HIDP_CAPS* caps)
{
    auto it = m_openPaths.find(h);
    if (it == m_openPaths.end()) {
        m_lastError = kNotOpen;
        return 0;
    }
    unsigned char desc[kMaxDescriptor];
    size_t size = ReadDescriptor(it->second, desc, sizeof desc);
    if (size == 0) {
        m_lastError = "the report descriptor of " + it->second + " cannot be read from sysfs";
        return 0;
    }
    // The lengths cover every collection of the node: hidraw carries the reports of the
    // whole interface, where Windows would split it into one device per collection.
    if (!ParseReportDescriptor(desc, size, caps)) {
        m_lastError = "the report descriptor of " + it->second + " cannot be parsed";
        return 0;
    }
    return 1;
}

int CHidapiPlatform::SetFeature(HANDLE h, unsigned char* report, unsigned long length)
{
    if (!m_openPaths.count(h)) {
        m_lastError = kNotOpen;
        return 0;
    }
    if (hid_send_feature_report(Dev(h), report, length) < 0) {
        m_lastError = HidError(Dev(h));
        return 0;
    }
    return 1;
}

int CHidapiPlatform::GetFeature(HANDLE h, unsigned char* report, unsigned long length)
{
    if (!m_openPaths.count(h) || length == 0) {
        m_lastError = length ? kNotOpen : "no room for the report";
        return 0;
    }
    int got = hid_get_feature_report(Dev(h), report, length);
    if (got < 0) {
        m_lastError = HidError(Dev(h));
        return 0;
    }
    // hidapi returns the bytes read, report id included. A device may answer with a shorter
    // report than asked for; HidD_GetFeature always fills the whole buffer, so the rest is
    // zeroed here instead of keeping whatever the caller had in it. Byte 0 keeps the id.
    unsigned long filled = got > 0 ? (unsigned long)got : 1;
    if (filled < length)
        memset(report + filled, 0, length - filled);
    return 1;
}

std::string NamedMutexPath(const char* name)
{
    if (!name || !*name || strchr(name, '/'))
        return std::string();
    // The user's runtime folder when it is really theirs (the owner alone may enter it);
    // otherwise /tmp, with the user id in the name.
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (runtime && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 077) == 0)
        return std::string(runtime) + "/" + name + ".lock";
    return std::string("/tmp/") + name + "-" + std::to_string((unsigned long)geteuid()) + ".lock";
}

HANDLE CHidapiPlatform::CreateNamedMutex(const char* name)
{
    // Windows keeps a named mutex in the user's session and drops it with its last handle.
    // A shared lock on a file of the user's own does the same: every holder has the same
    // lock, it ends with the process however that ends, and another user has a file of
    // their own. (A named POSIX semaphore outlived the program and, owned by the first
    // user, could not be opened by the next.) Nobody waits on it.
    std::string path = NamedMutexPath(name);
    if (path.empty())
        return 0;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return 0;
    // A file another user planted under our name in /tmp is not ours to lock.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || flock(fd, LOCK_SH | LOCK_NB) != 0) {
        close(fd);
        return 0;
    }
    return new int(fd);
}

void CHidapiPlatform::CloseNamedMutex(HANDLE h)
{
    if (!h)
        return;
    int* fd = static_cast<int*>(h);
    close(*fd);
    delete fd;
}

std::unique_ptr<CHidPlatform> CreateNativePlatform()
{
    return std::unique_ptr<CHidPlatform>(new CHidapiPlatform());
}
