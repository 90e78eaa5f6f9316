/*
 * Ties a serial port path to the USB adapter behind it and finds that adapter again after it was
 * unplugged. IdentifySerialAdapter resolves the path to its real device, then records the by-id
 * link leading there and the sysfs vendor, product and serial number; FindSerialAdapter goes the
 * other way, from that record to a path that exists now. CDeviceWatch shares no state with them:
 * it sleeps on inotify and a cancel pipe between two searches.
 */
#include "transport/SerialAdapter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/Interrupt.h"

namespace fs = std::filesystem;

namespace {

// Resolves links down to the real path. Empty stands for a missing target or another failure, so
// callers test for empty and need no exception handling.
fs::path Canonical(const fs::path& path) {
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    return ec ? fs::path() : real;
}

// Only the first line counts. A file that is missing gives empty text, which the callers take as
// "no such attribute".
std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

// The USB device above a tty in sysfs (the folder with idVendor), from the
// tty's name ("ttyUSB0"); its vendor, product and serial number.
void ReadUsbIdentity(const std::string& ttyName, const SerialAdapterRoots& roots, SerialAdapterId& id) {
    const fs::path sys = Canonical(roots.sys);
    if (sys.empty()) return;
    // The link must be resolved first: parent_path() then climbs the real device tree and not the
    // class folder. A tty without a "device" link gives an empty path and the loop never runs.
    fs::path dir = Canonical(fs::path(roots.sys) / "class" / "tty" / ttyName / "device");
    // Up from the interface to the device, never out of sysfs.
    for (int depth = 0; !dir.empty() && depth < 8; ++depth) {
        const std::string text = dir.string();
        // Ends the climb at the sysfs root: with the root "/sys", "/sys/devices" goes on and
        // "/sys" itself stops.
        if (text.size() <= sys.string().size() || text.compare(0, sys.string().size(), sys.string()) != 0) return;
        std::error_code ec;
        if (fs::exists(dir / "idVendor", ec)) {
            id.vendor = ReadAttribute(dir / "idVendor");
            id.product = ReadAttribute(dir / "idProduct");
            id.serial = ReadAttribute(dir / "serial");
            return;
        }
        dir = dir.parent_path();
    }
}

}  // namespace

std::string SerialAdapterId::Describe() const {
    if (!byIdName.empty()) return byIdName;
    return vendor + ":" + product + " " + serial;
}

SerialAdapterRoots SerialAdapterRoots::FromEnvironment() {
    SerialAdapterRoots roots;
    if (const char* byId = std::getenv("KESTRAVA_SERIAL_BY_ID"); byId && *byId) roots.byId = byId;
    return roots;
}

SerialAdapterId IdentifySerialAdapter(const std::string& path, const SerialAdapterRoots& roots) {
    SerialAdapterId id;
    const fs::path real = Canonical(path);
    if (real.empty()) return id;
    std::error_code ec;
    // With the error code passed, a missing by-id folder gives an empty loop and no exception; the
    // sysfs lookup below still runs.
    for (const auto& entry : fs::directory_iterator(roots.byId, ec)) {
        if (Canonical(entry.path()) == real) {
            id.byIdName = entry.path().filename().string();
            break;
        }
    }
    // The resolved name is needed here: a by-id link passed as path is looked up as "ttyUSB0", the
    // name sysfs knows.
    ReadUsbIdentity(real.filename().string(), roots, id);
    // Without a serial number two adapters of one make cannot be told apart:
    // only the by-id name (which then names the USB path) counts.
    if (id.serial.empty()) id.vendor.clear(), id.product.clear();
    return id;
}

std::string FindSerialAdapter(const SerialAdapterId& id, const SerialAdapterRoots& roots) {
    std::error_code ec;
    if (!id.byIdName.empty()) {
        const fs::path link = fs::path(roots.byId) / id.byIdName;
        // A link whose target is gone resolves to empty, and the search goes on by serial number.
        // The link itself is returned, not the tty behind it.
        if (!Canonical(link).empty()) return link.string();
    }
    // An empty serial would equal that of a tty with no USB identity at all, so the search ends
    // here.
    if (id.serial.empty()) return {};
    for (const auto& entry : fs::directory_iterator(fs::path(roots.sys) / "class" / "tty", ec)) {
        const std::string name = entry.path().filename().string();
        SerialAdapterId other;
        ReadUsbIdentity(name, roots, other);
        if (other.serial == id.serial && other.vendor == id.vendor && other.product == id.product) {
            const fs::path device = fs::path(roots.dev) / name;
            // A tty can be in sysfs while its device node is absent; such a match is passed over.
            if (fs::exists(device, ec)) return device.string();
        }
    }
    return {};
}

// ---------------------------------------------------------------- device watch

CDeviceWatch::CDeviceWatch(const std::vector<std::string>& folders, bool watchInterrupt)
    : m_bWatchInterrupt(watchInterrupt) {
    // Non-blocking, so that repeated Cancel() calls cannot hang on a full pipe. When the pipe
    // fails, both ends stay -1 and Cancel() does nothing.
    if (pipe2(m_cancel, O_CLOEXEC | O_NONBLOCK) != 0) m_cancel[0] = m_cancel[1] = -1;
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) return;
    int watched = 0;
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        // IN_ATTRIB also wakes the wait when a node's access rights change, which can happen after
        // its creation.
        if (inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB) >= 0) ++watched;
    }
    // With no folder watched the descriptor is dropped, and Wait() becomes a plain timed wait.
    if (watched == 0) {
        close(m_fd);
        m_fd = -1;
    }
}

CDeviceWatch::~CDeviceWatch() {
    if (m_fd >= 0) close(m_fd);
    for (int fd : m_cancel)
        if (fd >= 0) close(fd);
}

// The byte written is never read back, so a cancel lasts: Cancelled() stays true and later waits
// return false.
void CDeviceWatch::Cancel() {
    if (m_cancel[1] >= 0) {
        const char one = 1;
        (void)!write(m_cancel[1], &one, 1);
    }
}

bool CDeviceWatch::Cancelled() const {
    if (m_cancel[0] < 0) return false;
    pollfd p{m_cancel[0], POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

bool CDeviceWatch::Wait(int ms) {
    using Clock = std::chrono::steady_clock;
    // One fixed deadline, so that slices and interrupted polls don't lengthen the wait: Wait(2500)
    // with the interrupt watched polls 1000, 1000 and about 500 ms.
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (m_bWatchInterrupt && Interrupted()) return false;
        const int left =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
        if (left <= 0) return false;
        pollfd p[2];
        int n = 0;
        if (m_cancel[0] >= 0) p[n++] = {m_cancel[0], POLLIN, 0};
        // 1 behind the cancel pipe, 0 without that pipe, -1 without inotify.
        const int watchIndex = m_fd >= 0 ? n : -1;
        if (m_fd >= 0) p[n++] = {m_fd, POLLIN, 0};
        // Ctrl-C interrupts poll on the thread that took the signal; the slices
        // bound the time to notice it when another thread took it.
        const int slice = m_bWatchInterrupt ? std::min(left, 1000) : left;
        const int ready = poll(p, static_cast<nfds_t>(n), slice);
        // A slice ran out or a signal broke the poll; the top of the loop tests the interrupt and
        // the deadline again.
        if (ready <= 0) continue;
        if (m_cancel[0] >= 0 && (p[0].revents & POLLIN)) return false;
        if (watchIndex >= 0 && (p[watchIndex].revents & POLLIN)) {
            // Empties the queue so that old events don't wake the next Wait(). The events are not
            // examined: true means only that something changed, and the caller must look for its
            // device.
            char events[4096];
            while (read(m_fd, events, sizeof events) > 0) {
            }
            return true;
        }
    }
}
