// The simulated bench: a bus of virtual HID devices behind the platform interface. Tests
// and the program plug, unplug and swap devices between any two calls.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/frame.h"
#include "platform/platform.h"
#include "sim/sim_history.h"

// A virtual device as the bench sees it: it reassembles a request from consecutive
// set-feature reports by the frame's own length rule, hands it to its firmware, and
// answers get-feature reports with the reply cut into reports, after a number of
// not-ready polls.
class CSimDevice {
public:
    CSimDevice(unsigned short vendorId, unsigned short productId, FrameKind framing);
    virtual ~CSimDevice();

    // Firmware: the reply to one complete request frame (its bytes as the reports carried
    // them, a multiple of 8). An empty reply leaves the device not ready.
    virtual std::vector<unsigned char> Process(const std::vector<unsigned char>& request) = 0;

    // The bus calls these for an open handle of this device.
    int OnSetFeature(const unsigned char* report, unsigned long length);
    int OnGetFeature(unsigned char* report, unsigned long length);

    // The first byte of a not-ready report.
    unsigned char NotReadyByte() const { return m_notReadyByte; }

    unsigned short m_vendorId;
    unsigned short m_productId;
    unsigned short m_release = 0x0100;
    bool m_keyboard = true; // registers a keyboard device interface
    unsigned short m_featureLength = 9;
    std::string m_interfaceName; // empty: built from the ids and a serial
    unsigned long m_serial = 0;  // given by the first bus it is plugged into
    FrameKind m_framing;

    int m_busyPolls = 0; // not-ready polls before each reply
    // FF, or for a converter also 00: the host counts both as not ready from a converter.
    unsigned char m_notReadyByte = 0xFF;
    bool m_busyForever = false;
    bool m_wrongEcho = false; // reply byte 1 is not the command

    // The recent complete requests, in order, as the reports carried them.
    CSimHistory<std::vector<unsigned char>> m_requests;
    // The recent raw set-feature reports (report id included), in order.
    CSimHistory<std::vector<unsigned char>> m_setReports;
    unsigned long m_getCalls = 0;

private:
    std::vector<unsigned char> m_incoming;
    unsigned m_expect = 0;
    std::vector<unsigned char> m_reply;
    size_t m_replyPos = 0;
    int m_busyLeft = 0;
    bool m_pending = false;
};

// Echoes every request back as its reply.
class CSimEchoDevice : public CSimDevice {
public:
    using CSimDevice::CSimDevice;
    std::vector<unsigned char> Process(const std::vector<unsigned char>& request) override;
};

class CSimBus : public CHidPlatform {
public:
    CSimBus();
    ~CSimBus() override;

    // Attached devices in lookup order.
    void Plug(std::shared_ptr<CSimDevice> device);
    void PlugAt(size_t position, std::shared_ptr<CSimDevice> device);
    void Unplug(const std::shared_ptr<CSimDevice>& device);
    void UnplugAll();
    bool IsPlugged(const CSimDevice* device) const;
    const std::vector<std::shared_ptr<CSimDevice>>& Devices() const { return m_devices; }

    // Fault injection over HID calls (open, attributes, caps, set and get feature):
    // the n-th call from now (1-based) fails; or the device is unplugged right after the
    // n-th call from now. 0 cancels.
    void FailCall(unsigned long n);
    void UnplugAfterCall(unsigned long n, std::shared_ptr<CSimDevice> device);
    unsigned long HidCalls() const { return m_calls; }
    // Extra names enumerated before the devices (a name that does not fit ends the search,
    // as RegEnumKeyA's error does).
    std::vector<std::string> m_extraNames;
    bool m_listMissing = false; // the class key cannot be opened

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
    std::string LastError() const override { return m_lastError; }

    std::string NameOf(const CSimDevice& device) const;
    int OpenHandles() const { return (int)m_handles.size(); }

private:
    struct Handle {
        std::weak_ptr<CSimDevice> device;
        unsigned long attachment;
    };
    std::shared_ptr<CSimDevice> Resolve(HANDLE h);
    bool CountCall();                                          // false: this call is the one that fails
    void AfterCall();                                          // the unplug that was asked for after this call
    bool Fits(const CSimDevice& device, unsigned long length); // false: a wrong report length

    std::vector<std::shared_ptr<CSimDevice>> m_devices;
    std::map<const CSimDevice*, unsigned long> m_attachment;
    std::map<intptr_t, Handle> m_handles;
    intptr_t m_nextHandle = 0x100;
    unsigned long m_nextAttachment = 1;
    unsigned long m_nextSerial = 1;
    unsigned long m_calls = 0;
    unsigned long m_failAt = 0;
    unsigned long m_unplugAt = 0;
    std::shared_ptr<CSimDevice> m_unplugDevice;
    int m_listOpen = 0;
    int m_mutexes = 0;
    std::string m_lastError;
};
