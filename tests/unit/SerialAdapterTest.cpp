// Finding a USB serial adapter again after it comes back under another
// device name, on a folder that stands in for /dev and /sys.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "transport/SerialAdapter.h"

namespace fs = std::filesystem;

namespace {

class FakeSystem {
public:
    FakeSystem() : root(fs::temp_directory_path() / ("kestrava-adapter-" + std::to_string(getpid()))) {
        fs::remove_all(root);
        for (const char* d : {"dev/serial/by-id", "sys/class/tty", "sys/devices"}) fs::create_directories(root / d);
        roots.byId = (root / "dev/serial/by-id").string();
        roots.sys = (root / "sys").string();
        roots.dev = (root / "dev").string();
    }
    ~FakeSystem() { fs::remove_all(root); }

    // A USB adapter (vendor, product, serial; an empty serial writes no file)
    // plugged in as /dev/<tty>, with a by-id link when byId is not empty.
    void Plug(const std::string& tty, const std::string& usbPath, const std::string& serial, const std::string& byId) {
        const fs::path device = root / "sys/devices/usb1" / usbPath;
        const fs::path iface = device / (usbPath + ":1.0");
        fs::create_directories(iface / tty);
        Write(device / "idVendor", "0403\n");
        Write(device / "idProduct", "6001\n");
        if (!serial.empty()) Write(device / "serial", serial + "\n");
        fs::create_directories(root / "sys/class/tty" / tty);
        fs::create_symlink(iface, root / "sys/class/tty" / tty / "device");
        Write(root / "dev" / tty, "");
        if (!byId.empty()) fs::create_symlink(root / "dev" / tty, root / "dev/serial/by-id" / byId);
    }
    void Unplug(const std::string& tty, const std::string& usbPath, const std::string& byId) {
        fs::remove_all(root / "sys/devices/usb1" / usbPath);
        fs::remove_all(root / "sys/class/tty" / tty);
        fs::remove(root / "dev" / tty);
        if (!byId.empty()) fs::remove(root / "dev/serial/by-id" / byId);
    }
    std::string Dev(const std::string& tty) const { return (root / "dev" / tty).string(); }

    fs::path root;
    SerialAdapterRoots roots;

private:
    static void Write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
};

TEST(SerialAdapter, IsFoundAgainUnderAnotherDeviceName) {
    struct Case {
        const char* name;
        std::string serial, byId;
        bool found;
    };
    const Case cases[] = {
        {"by-id name and serial", "A1B2C3", "usb-FTDI_FT232R_A1B2C3-if00-port0", true},
        {"serial number only", "A1B2C3", "", true},
        {"by-id name only", "", "usb-Maker_Cable-if00-port0", true},
        // Neither: two such adapters cannot be told apart, so none is taken.
        {"neither", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem sys;
        sys.Plug("ttyUSB0", "1-1", c.serial, c.byId);
        // Another adapter of the same make beside it.
        sys.Plug("ttyUSB1", "1-2", "ZZZ999", "usb-FTDI_FT232R_ZZZ999-if00-port0");
        const SerialAdapterId id = IdentifySerialAdapter(sys.Dev("ttyUSB0"), sys.roots);
        EXPECT_EQ(id.Known(), c.found);
        EXPECT_EQ(id.byIdName, c.byId);
        EXPECT_EQ(id.serial, c.serial);
        if (!c.found) continue;
        EXPECT_FALSE(FindSerialAdapter(id, sys.roots).empty());

        // Unplugged: nowhere, the other adapter is not taken for it.
        sys.Unplug("ttyUSB0", "1-1", c.byId);
        EXPECT_EQ(FindSerialAdapter(id, sys.roots), "");
        // Back on another port and another name.
        sys.Plug("ttyUSB2", "1-3", c.serial, c.byId);
        const std::string back = FindSerialAdapter(id, sys.roots);
        ASSERT_FALSE(back.empty());
        EXPECT_EQ(fs::canonical(back), fs::canonical(sys.Dev("ttyUSB2")));
    }
}

TEST(SerialAdapter, APortThatIsNoUsbAdapterHasNoIdentity) {
    FakeSystem sys;
    // A built-in port: its sysfs device has no USB device above it.
    fs::create_directories(sys.root / "sys/devices/platform/serial8250/tty/ttyS0");
    fs::create_directories(sys.root / "sys/class/tty/ttyS0");
    fs::create_symlink(sys.root / "sys/devices/platform/serial8250/tty/ttyS0", sys.root / "sys/class/tty/ttyS0/device");
    std::ofstream(sys.root / "dev/ttyS0") << "";
    EXPECT_FALSE(IdentifySerialAdapter(sys.Dev("ttyS0"), sys.roots).Known());
    // A path that is not there.
    EXPECT_FALSE(IdentifySerialAdapter(sys.Dev("ttyUSB7"), sys.roots).Known());
}

TEST(DeviceWatch, WakesOnADeviceThatAppearsAndOnCancel) {
    FakeSystem sys;
    {
        CDeviceWatch watch({sys.roots.dev}, false);
        std::thread plug([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::ofstream(sys.root / "dev/ttyACM0") << "";
        });
        EXPECT_TRUE(watch.Wait(10000));
        plug.join();
    }
    {
        CDeviceWatch watch({sys.roots.dev}, false);
        std::thread cancel([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            watch.Cancel();
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(watch.Wait(10000));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_TRUE(watch.Cancelled());
        cancel.join();
    }
    // Nothing happens: the time-out.
    CDeviceWatch watch({sys.roots.dev}, false);
    EXPECT_FALSE(watch.Wait(50));
    EXPECT_FALSE(watch.Cancelled());
}

}  // namespace
