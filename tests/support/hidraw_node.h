// An emulated USB HID device behind a hidraw node of a umockdev testbed: the sysfs tree as
// the kernel lays it out, and the node's ioctls answered as the hidraw driver answers
// them. Feature reports go to the node's own SetFeature and GetFeature. Linux only; the
// program runs under umockdev-wrapper.
#pragma once

#include <linux/hidraw.h>
#include <linux/input.h>
#include <sys/ioctl.h>

#include <umockdev.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

class CHidrawNode {
public:
    virtual ~CHidrawNode() {}

    // A feature report of `length` bytes, the report id in byte 0: the count of bytes
    // done, or -errno. They run on umockdev's worker thread.
    virtual long SetFeature(unsigned char* /*report*/, size_t /*length*/) { return -ENOTTY; }
    virtual long GetFeature(unsigned char* /*report*/, size_t /*length*/) { return -ENOTTY; }
    // A node whose testbed is going away answers every request with ENODEV, touching
    // nothing else.
    virtual bool Gone() const { return false; }

    // Set before the node is added, never changed after.
    unsigned short vid = 0, pid = 0, release = 0x0100;
    std::vector<unsigned char> descriptor;
    // Filled when the node is added.
    std::string devnode;
    std::string syspath;
};

namespace hidraw_node_detail {

inline UMockdevIoctlData* Resolve(UMockdevIoctlClient* client, size_t length)
{
    GError* error = nullptr;
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, length, &error);
    if (error)
        g_error_free(error);
    return data;
}

inline gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user)
{
    CHidrawNode* node = static_cast<CHidrawNode*>(user);
    unsigned long request = umockdev_ioctl_client_get_request(client);
    size_t len = _IOC_SIZE(request);
    long result = -1;
    int err = ENOTTY;
    UMockdevIoctlData* data = nullptr;

    if (node->Gone()) {
        err = ENODEV;
    } else if (request == HIDIOCGRDESCSIZE) {
        if ((data = Resolve(client, sizeof(int)))) {
            int size = int(node->descriptor.size());
            memcpy(data->data, &size, sizeof size);
            result = 0, err = 0;
        }
    } else if (request == HIDIOCGRDESC) {
        if ((data = Resolve(client, sizeof(hidraw_report_descriptor)))) {
            hidraw_report_descriptor* d = reinterpret_cast<hidraw_report_descriptor*>(data->data);
            if (d->size > node->descriptor.size()) {
                err = EINVAL;
            } else {
                memcpy(d->value, node->descriptor.data(), d->size);
                result = 0, err = 0;
            }
        }
    } else if (request == HIDIOCGRAWINFO) {
        if ((data = Resolve(client, sizeof(hidraw_devinfo)))) {
            hidraw_devinfo info;
            info.bustype = BUS_USB;
            info.vendor = short(node->vid);
            info.product = short(node->pid);
            memcpy(data->data, &info, sizeof info);
            result = 0, err = 0;
        }
    } else if ((request == HIDIOCSFEATURE(len) || request == HIDIOCGFEATURE(len)) && len > 0) {
        if ((data = Resolve(client, len))) {
            long done = request == HIDIOCSFEATURE(len) ? node->SetFeature(data->data, len)
                                                       : node->GetFeature(data->data, len);
            if (done >= 0)
                result = done, err = 0;
            else
                err = int(-done);
        }
    }
    umockdev_ioctl_client_complete(client, result, err);
    if (data)
        g_object_unref(data);
    return TRUE;
}

} // namespace hidraw_node_detail

// A handler that answers the node's ioctls, to attach at its devnode; the caller drops it
// once the testbed is done.
inline UMockdevIoctlBase* NewHidrawIoctlHandler(CHidrawNode& node)
{
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(hidraw_node_detail::OnIoctl), &node);
    return handler;
}

// Adds a USB device with one HID interface and the node behind it as hidraw<n>, and
// answers the node's ioctls. The handler goes in *handler: the caller drops it once the
// testbed is done. Gives what went wrong, or an empty text.
inline std::string AddHidrawNode(UMockdevTestbed* bed, int n, CHidrawNode& node, UMockdevIoctlBase** handler)
{
    std::string failure;
    char usbName[32], ifName[32], hidName[32], hex[4][16], hidId[40];
    snprintf(usbName, sizeof usbName, "1-%d", n + 1);
    snprintf(ifName, sizeof ifName, "1-%d:1.0", n + 1);
    snprintf(hidName, sizeof hidName, "0003:%04X:%04X.%04X", node.vid, node.pid, n + 1);
    snprintf(hex[0], sizeof hex[0], "%04x", node.vid);
    snprintf(hex[1], sizeof hex[1], "%04x", node.pid);
    snprintf(hex[2], sizeof hex[2], "%04x", node.release);
    snprintf(hex[3], sizeof hex[3], "%d", n + 1);
    snprintf(hidId, sizeof hidId, "0003:%08X:%08X", node.vid, node.pid);

    gchar* usb = umockdev_testbed_add_device(
        bed, "usb", usbName, nullptr, "idVendor", hex[0], "idProduct", hex[1], "bcdDevice", hex[2], "busnum", "1",
        "devnum", hex[3], "manufacturer", "Maker", "product", "Card reader", nullptr, "DEVTYPE", "usb_device", nullptr);
    gchar* intf = umockdev_testbed_add_device(bed, "usb", ifName, usb, "bInterfaceNumber", "00", "bInterfaceClass",
                                              "03", nullptr, "DEVTYPE", "usb_interface", nullptr);
    gchar* hid = umockdev_testbed_add_device(bed, "hid", hidName, intf, nullptr, "HID_ID", hidId, "HID_NAME",
                                             "Maker Card reader", "HID_UNIQ", "", nullptr);
    umockdev_testbed_set_attribute_binary(bed, hid, "report_descriptor", const_cast<guint8*>(node.descriptor.data()),
                                          int(node.descriptor.size()));

    // The hidraw node goes in from a record: that is how it gets a /dev entry.
    std::string raw = std::string(hid).substr(strlen("/sys")) + "/hidraw/hidraw" + std::to_string(n);
    std::string record = "P: " + raw + "\nN: hidraw" + std::to_string(n) +
                         "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/hidraw" + std::to_string(n) +
                         "\nE: MAJOR=240\nE: MINOR=" + std::to_string(n) + "\nA: dev=240:" + std::to_string(n) + "\n";
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(bed, record.c_str(), &error))
        failure = std::string("hidraw node: ") + (error ? error->message : "?");
    g_clear_error(&error);
    node.syspath = "/sys" + raw;
    node.devnode = "/dev/hidraw" + std::to_string(n);
    // hidapi finds the HID device, and its report descriptor, through this link.
    umockdev_testbed_set_attribute_link(bed, node.syspath.c_str(), "device", "../..");

    *handler = NewHidrawIoctlHandler(node);
    if (!umockdev_testbed_attach_ioctl(bed, node.devnode.c_str(), *handler, &error) && failure.empty())
        failure = std::string("ioctl handler: ") + (error ? error->message : "?");
    g_clear_error(&error);

    g_free(hid);
    g_free(intf);
    g_free(usb);
    return failure;
}
