// A platform that passes every call on to the one it wraps and, while a trace runs,
// writes every feature report that passes through it to a pcapng file: each as the USB
// control transfer that carries it (SET_REPORT or GET_REPORT, feature type), framed as
// Linux usbmon (link type 220), with its real time and its result. The device code never
// knows; any backend, the simulated bus included, is traced the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "trace/pcapng_writer.h"

class CTracePlatform : public CHidPlatform {
public:
    explicit CTracePlatform(CHidPlatform& inner);
    ~CTracePlatform() override;

    CTracePlatform(const CTracePlatform&) = delete;
    CTracePlatform& operator=(const CTracePlatform&) = delete;

    // Starts a trace into a new file (UTF-8 path), ending any trace that runs. Zero, with
    // *error saying why, when the file cannot be created or written.
    int Start(const std::string& path, std::string* error);
    int Start(std::unique_ptr<CTraceOutput> output, const std::string& name, std::string* error);
    // Writes what is left and closes the file. A write that fails here is reported as any
    // other failure.
    void Stop();
    bool Tracing() const { return m_writer != nullptr; }
    // The file of the running trace, or of the last one.
    const std::string& Path() const { return m_path; }

    // Called once when a write fails (a full disk): the trace has stopped by then and the
    // bench goes on. It runs inside a device call, so it must only note the message and
    // show it later, never reach the devices itself. The text is "FILE: reason".
    void SetFailureHandler(std::function<void(const std::string&)> handler) { m_onFailure = std::move(handler); }

    // Microseconds since 1970; the system clock unless a test sets another.
    void SetTimeSource(int64_t (*now)()) { m_now = now; }

    // CHidPlatform
    int OpenInterfaceList() override;
    int EnumInterface(unsigned long index, char* name, unsigned long size) override;
    void CloseInterfaceList() override;
    void LowerName(char* name) override;
    std::string InterfacePath(const char* lowerName) override;
    HANDLE OpenPath(const char* path) override;
    void CloseDevice(HANDLE h) override;
    int GetAttributes(HANDLE h, HIDD_ATTRIBUTES* attributes) override;
    int GetCaps(HANDLE h, HIDP_CAPS* caps) override;
    int SetFeature(HANDLE h, unsigned char* report, unsigned long length) override;
    int GetFeature(HANDLE h, unsigned char* report, unsigned long length) override;
    HANDLE CreateNamedMutex(const char* name) override;
    void CloseNamedMutex(HANDLE h) override;
    std::string LastError() const override { return m_inner.LastError(); }

private:
    // One device as the trace names it: a path with the identity it showed there.
    struct Device {
        std::string path;
        uint16_t vendorId = 0, productId = 0, release = 0;
        bool identified = false;  // its attributes were read
        bool present = true;      // false: the calls made with no device open
        uint8_t address = 0;      // its USB address in the trace
        uint32_t trace = 0;       // the trace that announced it (0: none yet)
        uint32_t interfaceId = 0; // its interface in that trace
    };
    struct OpenHandle {
        HANDLE h = 0;
        int device = -1;
        std::string path;
    };

    OpenHandle* Find(HANDLE h);
    int DeviceFor(HANDLE h);
    void Announce(Device& device, int64_t usec);
    void Transfer(int device, bool set, unsigned char* report, unsigned long length, int result, int64_t start,
                  int64_t end);
    void Fail();

    CHidPlatform& m_inner;
    std::unique_ptr<CPcapngWriter> m_writer;
    std::string m_path;
    uint32_t m_trace = 0; // counts the traces started
    uint64_t m_nextUrb = 1;
    uint8_t m_nextAddress = 1;
    std::vector<Device> m_devices;
    std::map<std::string, int, std::less<>> m_latestAtPath;
    int m_noDevice = -1;
    std::vector<OpenHandle> m_handles; // the first m_openHandles are in use
    size_t m_openHandles = 0;
    std::function<void(const std::string&)> m_onFailure;
    int64_t (*m_now)();
};

// The kind of device a vendor and product id name: "reader", "converter" or "device".
const char* TraceDeviceKind(uint16_t vendorId, uint16_t productId);
