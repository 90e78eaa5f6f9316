// The USB serial adapter behind a port, so that a monitor whose adapter was
// unplugged can be found again wherever it comes back (/dev/ttyUSB0 may come
// back as /dev/ttyUSB1), and a wait for it that costs nothing until a device
// appears.
//
// An adapter is known by its stable name in /dev/serial/by-id (the name the
// system derives from its vendor, product and serial number) and, from sysfs,
// by its USB vendor, product and serial number. A port that is no USB adapter
// (a built-in ttyS port, a pseudo-terminal) has neither: only its own path
// can bring it back.
#pragma once

#include <string>
#include <vector>

struct SerialAdapterId {
    std::string byIdName;  // "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"; empty when none links to the port
    std::string vendor;    // "0403" (sysfs idVendor)
    std::string product;   // "6001" (sysfs idProduct)
    std::string serial;    // "A1B2C3" (sysfs serial)
    bool Known() const { return !byIdName.empty() || !serial.empty(); }
    // "usb-FTDI_…-port0", or "0403:6001 A1B2C3".
    std::string Describe() const;
};

// Where the system keeps what the adapter functions read; tests point them
// at a folder of their own.
struct SerialAdapterRoots {
    std::string byId = "/dev/serial/by-id";
    std::string sys = "/sys";
    std::string dev = "/dev";
    // The roots of this process: KESTRAVA_SERIAL_BY_ID, when set, names the
    // by-id folder.
    static SerialAdapterRoots FromEnvironment();
};

// The adapter behind the port at path (a device or a link to one). Empty
// when it is no USB adapter or no longer there.
SerialAdapterId IdentifySerialAdapter(const std::string& path,
                                      const SerialAdapterRoots& roots = SerialAdapterRoots::FromEnvironment());

// The device path where the adapter is now: its by-id link when it has one,
// else the tty whose USB device has its vendor, product and serial number.
// Empty while it is away.
std::string FindSerialAdapter(const SerialAdapterId& id,
                              const SerialAdapterRoots& roots = SerialAdapterRoots::FromEnvironment());

// Waits until something appears in one of the folders (a device, a link),
// at most ms milliseconds, or until Cancel() (from any thread) or, when
// watchInterrupt is set, Ctrl-C. Costs no CPU meanwhile (inotify); without
// inotify it is a plain wait of that long.
class CDeviceWatch {
public:
    explicit CDeviceWatch(const std::vector<std::string>& folders, bool watchInterrupt = true);
    ~CDeviceWatch();
    CDeviceWatch(const CDeviceWatch&) = delete;
    CDeviceWatch& operator=(const CDeviceWatch&) = delete;

    // True when a change woke it, false on time-out, cancel or Ctrl-C.
    bool Wait(int ms);
    void Cancel();
    bool Cancelled() const;

private:
    int m_fd = -1;
    int m_cancel[2] = {-1, -1};
    bool m_bWatchInterrupt;
};
