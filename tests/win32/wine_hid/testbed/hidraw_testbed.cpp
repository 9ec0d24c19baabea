// A umockdev testbed for Wine's HID stack: USB HID devices with their hidraw nodes, laid
// out in sysfs as the kernel lays them out, whose feature reports are answered by the
// simulator's firmware (CSimReader, CSimConverter). Wine's winebus.sys finds the nodes
// through libudev, opens them and reaches the firmware here with HIDIOCSFEATURE and
// HIDIOCGFEATURE.
//
//   hidraw_testbed -- PROGRAM [ARGUMENTS...]
//
// runs PROGRAM (32-bit Wine and the test program) in the testbed and exits with its
// status. It must itself run with umockdev's preload library in LD_PRELOAD. The test
// program gives orders over TCP on 127.0.0.1, port in HIDBENCH_TESTBED_PORT, one line
// each; every answer ends with a line "ok" or "error <reason>":
//
//   plug ID reader|converter [release=HEX] [collection=keyboard|vendor] [busy=N] [feature=LENGTH]
//       a device with serial number ID (it names Wine's instance); it starts with a
//       blank card on it (a reader), answers not ready N times before each reply, and
//       declares a feature report of LENGTH bytes with the id (9 unless told)
//   unplug ID
//   fail-get ID N   the N-th get-feature request on ID from now fails (EIO)
//   log ID          the feature requests ID took since the last log, in order:
//                   "S <hex>" for each set-feature report, "G <length>" for each get
#include <arpa/inet.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <umockdev.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/hid_device.h"
#include "sim/mifare_card.h"
#include "support/hidraw_node.h"
#include "sim/sim_converter.h"
#include "sim/sim_reader.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// A keyboard application collection that also carries a vendor feature report of
// `featureBytes` bytes (8 on the maker's devices), without report ids.
Bytes KeyboardDescriptor(unsigned char featureBytes)
{
    return {
        0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, // Generic Desktop, Keyboard, Application
        0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7,         0x15, 0x00,
        0x25, 0x01, 0x75, 0x01, 0x95, 0x08,         0x81, 0x02, // modifier bits
        0x95, 0x01, 0x75, 0x08, 0x81, 0x01,                     // reserved byte
        0x95, 0x06, 0x75, 0x08, 0x15, 0x00,         0x25, 0x65,
        0x05, 0x07, 0x19, 0x00, 0x29, 0x65,         0x81, 0x00, // six key codes
        0x06, 0x00, 0xFF, 0x09, 0x01, 0x15,         0x00, 0x26,
        0xFF, 0x00, 0x75, 0x08, 0x95, featureBytes, 0xB1, 0x02, // vendor feature
        0xC0,
    };
}

// The same feature report in a vendor-defined collection only: no keyboard interface.
Bytes VendorDescriptor(unsigned char featureBytes)
{
    return {
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1,         0x01, 0x15, 0x00, 0x26,
        0xFF, 0x00, 0x75, 0x08, 0x95, featureBytes, 0xB1, 0x02, 0xC0,
    };
}

// One emulated device: its sysfs entries, its node and its firmware. Its feature reports
// reach the firmware as a control transfer reaches the device.
struct CNode : CHidrawNode {
    long SetFeature(unsigned char* report, size_t length) override;
    long GetFeature(unsigned char* report, size_t length) override;
    bool Gone() const override;

    std::string id;
    std::shared_ptr<CSimDevice> firmware;
    bool keyboard = true;   // a keyboard collection, or a vendor-defined one only
    std::string usbPath;    // /sys/devices/1-N
    std::string hidrawPath; // the hidraw entry under the HID device
    UMockdevIoctlBase* handler = nullptr;
    bool plugged = false;
    unsigned long failGetIn = 0; // 0: no get is set to fail
    std::vector<std::string> log;
};

// The handlers run on umockdev's worker thread, the orders on the control thread. g_lock
// guards what the handlers touch (firmware, log, counters); g_bedLock the testbed and the
// node list. A handler never takes g_bedLock, and no umockdev call is made under g_lock:
// some of them wait for the worker thread.
std::mutex g_lock;
std::mutex g_bedLock;
UMockdevTestbed* g_bed = nullptr;
std::map<std::string, std::unique_ptr<CNode>> g_nodes;
int g_plugs = 0;
std::atomic<bool> g_closing(false);
volatile sig_atomic_t g_child = 0;

std::string Hex(const unsigned char* bytes, size_t count)
{
    std::string text;
    char digits[4];
    for (size_t i = 0; i < count; ++i) {
        snprintf(digits, sizeof digits, i ? " %02X" : "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

// The handlers run under g_lock; the descriptor and the ids they also answer with never
// change once the node is in.
long CNode::SetFeature(unsigned char* report, size_t length)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_closing)
        return -ENODEV;
    log.push_back("S " + Hex(report, length));
    // A control transfer of another length than the report's is stalled by the device;
    // the kernel reports that as EPIPE.
    if (length != firmware->m_featureLength)
        return -EPIPE;
    return firmware->OnSetFeature(report, length) ? long(length) : -EIO;
}

long CNode::GetFeature(unsigned char* report, size_t length)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_closing)
        return -ENODEV;
    log.push_back("G " + std::to_string(length));
    if (failGetIn && --failGetIn == 0)
        return -EIO;
    // The device sends its report, whatever length was asked for; the caller gets at most
    // what it asked for.
    const size_t declared = firmware->m_featureLength;
    Bytes full(declared, 0);
    full[0] = report[0];
    if (!firmware->OnGetFeature(full.data(), declared))
        return -EIO;
    const size_t n = length < declared ? length : declared;
    memcpy(report, full.data(), n);
    return long(n);
}

bool CNode::Gone() const
{
    return g_closing;
}

std::string ReportError(GError* error, const char* what)
{
    std::string text = std::string("error ") + what + ": " + (error ? error->message : "?");
    if (error)
        g_error_free(error);
    return text;
}

// A USB device with one HID interface and its hidraw node, with the properties that
// winebus reads: the ids and release from the uevents' PRODUCT, the serial number from
// sysfs. The node's handler is in place before the node appears, since winebus opens
// the node as soon as it hears of it.
std::string Plug(const std::string& id, const std::string& kind, const std::map<std::string, std::string>& options)
{
    if (g_nodes.count(id))
        return "error " + id + " was plugged before";
    std::unique_ptr<CNode> node(new CNode);
    node->id = id;
    if (kind == "reader") {
        std::shared_ptr<CSimReader> reader = std::make_shared<CSimReader>();
        reader->PlaceCard(std::make_shared<CMifareCard>(0x11223344u + 0x01010101u * unsigned(g_plugs)));
        node->firmware = reader;
    } else if (kind == "converter") {
        node->firmware = std::make_shared<CSimConverter>();
    } else {
        return "error unknown device kind " + kind;
    }
    for (const auto& option : options) {
        const std::string& value = option.second;
        if (option.first == "release") {
            node->firmware->m_release = (unsigned short)strtoul(value.c_str(), nullptr, 16);
        } else if (option.first == "busy") {
            node->firmware->m_busyPolls = atoi(value.c_str());
        } else if (option.first == "collection" && (value == "keyboard" || value == "vendor")) {
            node->keyboard = value == "keyboard";
        } else if (option.first == "feature") {
            // The report length with its id byte, as HIDP_CAPS gives it.
            unsigned long length = strtoul(value.c_str(), nullptr, 10);
            if (length < 2 || length > 64)
                return "error feature length out of range: " + value;
            node->firmware->m_featureLength = (unsigned short)length;
        } else {
            return "error unknown option " + option.first + "=" + value;
        }
    }
    const unsigned char featureBytes = (unsigned char)(node->firmware->m_featureLength - 1);
    node->descriptor = node->keyboard ? KeyboardDescriptor(featureBytes) : VendorDescriptor(featureBytes);

    const int n = ++g_plugs;
    const unsigned vid = node->firmware->m_vendorId, pid = node->firmware->m_productId;
    const unsigned release = node->firmware->m_release;
    node->vid = (unsigned short)vid;
    node->pid = (unsigned short)pid;
    node->release = (unsigned short)release;
    char usbName[32], ifName[32], hidName[32], vidText[16], pidText[16], releaseText[16], devnum[16];
    char product[32], hidId[40];
    snprintf(usbName, sizeof usbName, "1-%d", n);
    snprintf(ifName, sizeof ifName, "1-%d:1.0", n);
    snprintf(hidName, sizeof hidName, "0003:%04X:%04X.%04X", vid, pid, n);
    snprintf(vidText, sizeof vidText, "%04x", vid);
    snprintf(pidText, sizeof pidText, "%04x", pid);
    snprintf(releaseText, sizeof releaseText, "%04x", release);
    snprintf(devnum, sizeof devnum, "%d", n + 1);
    snprintf(product, sizeof product, "%x/%x/%x", vid, pid, release);
    snprintf(hidId, sizeof hidId, "0003:%08X:%08X", vid, pid);
    const char* name = kind == "reader" ? "Card reader" : "USB converter";
    // Class, subclass, protocol: a boot keyboard, or a plain HID interface.
    const char* interfaceClass = node->keyboard ? "3/1/1" : "3/0/0";

    gchar* usb = umockdev_testbed_add_device(g_bed, "usb", usbName, nullptr, "idVendor", vidText, "idProduct", pidText,
                                             "bcdDevice", releaseText, "busnum", "1", "devnum", devnum, "manufacturer",
                                             "Maker", "product", name, "serial", id.c_str(), nullptr, "DEVTYPE",
                                             "usb_device", "PRODUCT", product, nullptr);
    gchar* intf = umockdev_testbed_add_device(g_bed, "usb", ifName, usb, "bInterfaceNumber", "00", "bInterfaceClass",
                                              "03", nullptr, "DEVTYPE", "usb_interface", "PRODUCT", product,
                                              "INTERFACE", interfaceClass, nullptr);
    gchar* hid = umockdev_testbed_add_device(g_bed, "hid", hidName, intf, nullptr, "HID_ID", hidId, "HID_NAME",
                                             (std::string("Maker ") + name).c_str(), "HID_UNIQ", id.c_str(), nullptr);
    std::string result = "ok";
    if (!usb || !intf || !hid) {
        result = "error the device tree could not be built";
    } else {
        umockdev_testbed_set_attribute_binary(g_bed, hid, "report_descriptor",
                                              const_cast<guint8*>(node->descriptor.data()),
                                              int(node->descriptor.size()));
        node->usbPath = usb;
        node->devnode = "/dev/hidraw" + std::to_string(n);
        node->hidrawPath = std::string(hid) + "/hidraw/hidraw" + std::to_string(n);

        GError* error = nullptr;
        node->handler = NewHidrawIoctlHandler(*node);
        if (!umockdev_testbed_attach_ioctl(g_bed, node->devnode.c_str(), node->handler, &error)) {
            result = ReportError(error, "ioctl handler");
        } else {
            // The node goes in from a record: that is how it gets a /dev entry. Adding it
            // sends the "add" uevent.
            std::string record = "P: " + node->hidrawPath.substr(strlen("/sys")) + "\nN: hidraw" + std::to_string(n) +
                                 "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=" + node->devnode +
                                 "\nE: MAJOR=240\nE: MINOR=" + std::to_string(n) + "\nA: dev=240:" + std::to_string(n) +
                                 "\n";
            if (!umockdev_testbed_add_from_string(g_bed, record.c_str(), &error)) {
                result = ReportError(error, "hidraw node");
            } else {
                // The kernel's link to the HID device (hidapi, for one, needs it).
                umockdev_testbed_set_attribute_link(g_bed, node->hidrawPath.c_str(), "device", "../..");
                node->plugged = true;
            }
        }
    }
    g_free(hid);
    g_free(intf);
    g_free(usb);
    g_nodes[id] = std::move(node);
    return result;
}

void Unplug(CNode& node)
{
    if (!node.plugged)
        return;
    // As the kernel does: the uevent first (it is read from the entry), then the entries.
    umockdev_testbed_uevent(g_bed, node.hidrawPath.c_str(), "remove");
    umockdev_testbed_remove_device(g_bed, node.hidrawPath.c_str());
    umockdev_testbed_detach_ioctl(g_bed, node.devnode.c_str(), nullptr);
    umockdev_testbed_remove_device(g_bed, node.usbPath.c_str());
    node.plugged = false;
}

std::string Order(const std::string& line)
{
    std::istringstream in(line);
    std::string verb, id;
    in >> verb >> id;
    std::lock_guard<std::mutex> bedGuard(g_bedLock);
    if (g_closing)
        return "error closing";
    if (verb == "plug") {
        std::string kind, option;
        in >> kind;
        std::map<std::string, std::string> options;
        while (in >> option) {
            size_t eq = option.find('=');
            if (eq == std::string::npos)
                return "error option without a value: " + option;
            options[option.substr(0, eq)] = option.substr(eq + 1);
        }
        return Plug(id, kind, options);
    }
    auto it = g_nodes.find(id);
    if (it == g_nodes.end())
        return "error no device " + id;
    CNode& node = *it->second;
    if (verb == "unplug") {
        Unplug(node);
        return "ok";
    }
    std::lock_guard<std::mutex> guard(g_lock);
    if (verb == "fail-get") {
        long n = -1;
        in >> n;
        if (n <= 0)
            return "error fail-get needs a count from 1";
        node.failGetIn = (unsigned long)n;
        return "ok";
    }
    if (verb == "log") {
        std::string text;
        for (const std::string& entry : node.log)
            text += entry + "\n";
        node.log.clear();
        return text + "ok";
    }
    return "error unknown order " + verb;
}

// Serves one connection after the other, an order per line.
void Serve(int listener)
{
    for (;;) {
        int client = accept(listener, nullptr, nullptr);
        if (client < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        std::string pending;
        char buffer[512];
        ssize_t n;
        while ((n = read(client, buffer, sizeof buffer)) > 0) {
            pending.append(buffer, size_t(n));
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                std::string answer = Order(line) + "\n";
                if (write(client, answer.data(), answer.size()) != ssize_t(answer.size()))
                    break;
            }
        }
        close(client);
    }
}

void Forward(int signal)
{
    if (g_child > 0)
        kill(g_child, signal);
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    while (first < argc && strcmp(argv[first], "--") != 0)
        ++first;
    if (first + 1 >= argc) {
        fprintf(stderr, "usage: %s -- PROGRAM [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    g_bed = umockdev_testbed_new();
    if (!umockdev_in_mock_environment()) {
        fprintf(stderr, "hidraw_testbed: umockdev's preload library is not loaded (LD_PRELOAD)\n");
        return 2;
    }

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        perror("hidraw_testbed: control socket");
        return 2;
    }
    setenv("HIDBENCH_TESTBED_PORT", std::to_string(ntohs(address.sin_port)).c_str(), 1);

    // A timeout or Ctrl-C ends the program run here; the testbed then cleans up.
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = Forward;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    pid_t child = fork();
    if (child < 0) {
        perror("hidraw_testbed: fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[first + 1], argv + first + 1);
        perror(argv[first + 1]);
        _exit(127);
    }
    g_child = child;
    std::thread(Serve, listener).detach();

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    g_child = 0;

    {
        std::lock_guard<std::mutex> bedGuard(g_bedLock);
        {
            // From here on a handler answers without touching its node.
            std::lock_guard<std::mutex> guard(g_lock);
            g_closing = true;
        }
        for (auto& node : g_nodes) {
            Unplug(*node.second);
            if (node.second->handler)
                g_object_unref(node.second->handler);
        }
        g_object_unref(g_bed); // removes the testbed's folder
        g_bed = nullptr;
        g_nodes.clear();
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
