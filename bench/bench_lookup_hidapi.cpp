// The lookup through the real hidapi backend: hid_enumerate, hid_open_path, the sysfs
// report descriptor, on a reader emulated by umockdev (run under umockdev-wrapper).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "link/hid_device.h"
#include "platform/linux/hidapi_platform.h"
#include "support/hidraw_node.h"

namespace {

// A keyboard collection with an 8-byte vendor feature report: the shape of the reader.
const unsigned char kDescriptor[] = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x06, 0x75, 0x08,
    0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0x06, 0x00, 0xFF, 0x09,
    0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x08, 0xB1, 0x02, 0xC0,
};

// A keyboard of another maker and the converter come before the reader in the list.
const struct {
    unsigned short vid, pid;
} kNodes[] = {{0x046D, 0xC31C}, {0x4113, 0x00F1}, {0x4113, 0x00F0}};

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
    // The lookup only asks for identities and descriptors: the nodes answer no feature report.
    CHidrawNode nodes[3];
    std::vector<UMockdevIoctlBase*> handlers;
    for (int i = 0; i < 3; ++i) {
        nodes[i].vid = kNodes[i].vid;
        nodes[i].pid = kNodes[i].pid;
        nodes[i].descriptor.assign(kDescriptor, kDescriptor + sizeof kDescriptor);
        UMockdevIoctlBase* handler = nullptr;
        std::string failure = AddHidrawNode(bed, i, nodes[i], &handler);
        if (!failure.empty())
            fprintf(stderr, "%s\n", failure.c_str());
        handlers.push_back(handler);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (UMockdevIoctlBase* h : handlers)
        g_object_unref(h);
    g_object_unref(bed);
    return 0;
}
