// The lookup through the real hidapi backend: hid_enumerate, hid_open_path, the sysfs
// report descriptor, on a reader emulated by umockdev (run under umockdev-wrapper).
#include <benchmark/benchmark.h>

#include <linux/hidraw.h>
#include <linux/input.h>
#include <sys/ioctl.h>

#include <umockdev.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link/hid_device.h"
#include "platform/linux/hidapi_platform.h"

namespace {

// A keyboard collection with an 8-byte vendor feature report: the shape of the reader.
const unsigned char kDescriptor[] = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x06, 0x75, 0x08,
    0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0x06, 0x00, 0xFF, 0x09,
    0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x08, 0xB1, 0x02, 0xC0,
};

struct Node {
    unsigned short vid, pid;
};

gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user)
{
    const Node* node = static_cast<const Node*>(user);
    unsigned long request = umockdev_ioctl_client_get_request(client);
    long result = -1;
    int err = ENOTTY;
    size_t len = request == HIDIOCGRDESCSIZE ? sizeof(int)
               : request == HIDIOCGRDESC     ? sizeof(hidraw_report_descriptor)
               : request == HIDIOCGRAWINFO   ? sizeof(hidraw_devinfo)
                                             : 0;
    UMockdevIoctlData* data = nullptr;
    if (len) {
        GError* error = nullptr;
        data = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, len, &error);
        if (error)
            g_error_free(error);
    }
    if (data && request == HIDIOCGRDESCSIZE) {
        int size = sizeof kDescriptor;
        memcpy(data->data, &size, sizeof size);
        result = 0, err = 0;
    } else if (data && request == HIDIOCGRDESC) {
        hidraw_report_descriptor* d = reinterpret_cast<hidraw_report_descriptor*>(data->data);
        if (d->size <= sizeof kDescriptor) {
            memcpy(d->value, kDescriptor, d->size);
            result = 0, err = 0;
        } else {
            err = EINVAL;
        }
    } else if (data && request == HIDIOCGRAWINFO) {
        hidraw_devinfo info;
        info.bustype = BUS_USB;
        info.vendor = short(node->vid);
        info.product = short(node->pid);
        memcpy(data->data, &info, sizeof info);
        result = 0, err = 0;
    }
    umockdev_ioctl_client_complete(client, result, err);
    if (data)
        g_object_unref(data);
    return TRUE;
}

// One USB device with a HID interface and its hidraw node, as the kernel lays it out.
void AddNode(UMockdevTestbed* bed, int n, Node* node, std::vector<UMockdevIoctlBase*>* handlers)
{
    char usbName[32], ifName[32], hidName[32], vid[8], pid[8], devnum[8], hidId[40];
    snprintf(usbName, sizeof usbName, "1-%d", n + 1);
    snprintf(ifName, sizeof ifName, "1-%d:1.0", n + 1);
    snprintf(hidName, sizeof hidName, "0003:%04X:%04X.%04X", node->vid, node->pid, n + 1);
    snprintf(vid, sizeof vid, "%04x", node->vid);
    snprintf(pid, sizeof pid, "%04x", node->pid);
    snprintf(devnum, sizeof devnum, "%d", n + 1);
    snprintf(hidId, sizeof hidId, "0003:%08X:%08X", node->vid, node->pid);
    gchar* usb = umockdev_testbed_add_device(bed, "usb", usbName, nullptr, "idVendor", vid, "idProduct", pid,
                                             "bcdDevice", "0100", "busnum", "1", "devnum", devnum, nullptr,
                                             "DEVTYPE", "usb_device", nullptr);
    gchar* intf = umockdev_testbed_add_device(bed, "usb", ifName, usb, "bInterfaceNumber", "00",
                                              "bInterfaceClass", "03", nullptr, "DEVTYPE", "usb_interface", nullptr);
    gchar* hid = umockdev_testbed_add_device(bed, "hid", hidName, intf, nullptr, "HID_ID", hidId, "HID_NAME",
                                             "Maker Card reader", "HID_UNIQ", "", nullptr);
    umockdev_testbed_set_attribute_binary(bed, hid, "report_descriptor", const_cast<guint8*>(kDescriptor),
                                          int(sizeof kDescriptor));
    std::string raw = std::string(hid).substr(strlen("/sys")) + "/hidraw/hidraw" + std::to_string(n);
    std::string record = "P: " + raw + "\nN: hidraw" + std::to_string(n) + "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/hidraw" +
                         std::to_string(n) + "\nE: MAJOR=240\nE: MINOR=" + std::to_string(n) + "\nA: dev=240:" +
                         std::to_string(n) + "\n";
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(bed, record.c_str(), &error))
        fprintf(stderr, "hidraw node: %s\n", error ? error->message : "?");
    if (error)
        g_clear_error(&error);
    std::string syspath = "/sys" + raw;
    umockdev_testbed_set_attribute_link(bed, syspath.c_str(), "device", "../..");
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(OnIoctl), node);
    std::string devnode = "/dev/hidraw" + std::to_string(n);
    if (!umockdev_testbed_attach_ioctl(bed, devnode.c_str(), handler, &error))
        fprintf(stderr, "ioctl handler: %s\n", error ? error->message : "?");
    if (error)
        g_clear_error(&error);
    handlers->push_back(handler);
    g_free(hid);
    g_free(intf);
    g_free(usb);
}

Node g_nodes[] = {{0x046D, 0xC31C}, {0x4113, 0x00F1}, {0x4113, 0x00F0}};

void BM_LookupHidapiUmockdev(benchmark::State& state)
{
    CHidapiPlatform platform;
    CHidDevice reader(platform);
    reader.SetIds(HIDBENCH_VENDOR_ID, HIDBENCH_READER_PID);
    if (reader.Relookup() == INVALID_HANDLE_VALUE) {
        state.SkipWithError("the emulated reader was not found");
        return;
    }
    for (auto _ : state) {
        if (reader.Relookup() == INVALID_HANDLE_VALUE)
            state.SkipWithError("lookup failed");
    }
}
// Real time: the ioctls are answered on umockdev's own thread.
BENCHMARK(BM_LookupHidapiUmockdev)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    UMockdevTestbed* bed = umockdev_testbed_new();
    if (!umockdev_in_mock_environment()) {
        fprintf(stderr, "run this program under umockdev-wrapper\n");
        return 1;
    }
    // A keyboard of another maker and the converter come before the reader in the list.
    std::vector<UMockdevIoctlBase*> handlers;
    for (int i = 0; i < 3; ++i)
        AddNode(bed, i, &g_nodes[i], &handlers);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (UMockdevIoctlBase* h : handlers)
        g_object_unref(h);
    g_object_unref(bed);
    return 0;
}
