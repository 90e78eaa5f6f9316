/*
 * Finds monitors on serial ports by sending "*VER" to candidate ports and matching the replies
 * against a table of models. ScanPorts enumerates the system's ports, builds one ordered list from
 * standard ports, enumerated ports and added paths, and has ProbePort try each at one baud rate
 * after another until a listed model replies. StartScan runs this on a worker thread; entries and
 * failures are kept under m_lock and handed out as copies, so they can be read during a scan.
 * CancelScan only sets a flag, and WaitScan joins the worker.
 */
#include "transport/SerialDiscovery.h"

#include <libserialport.h>

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "platform/Trace.h"

namespace {
// Vendor words of USB-serial adapters worth probing, tested in this order.
constexpr const char* kVendorWords[] = {"PROLIFIC", "FTDI",    "KESTRAVA", "MICROSOFT",
                                        "MSP430",   "ELCOM",   "SILICON"};

// Identification order: the first rule whose text the reply contains wins.
struct ModelRule {
    // Must be in upper case, since the reply is converted to upper case before the comparison.
    const char* contains;
    const char* model;
    // False for a model that is recognised by name but doesn't count as found: the scan adds no
    // entry for it.
    bool listed;
    bool atStart;
};
// A longer text must stand before a shorter one it contains: "ZEFIR HQZ 2" would match "ZEFIR " or
// "HQZ" if either came first, and "QUILLON-ZR" would match "QUILLON".
constexpr ModelRule kModelRules[] = {
    {"TALVEN", "TALVEN", true, false},       {"QUILLON-ZR", "QUILLON-ZR", true, false},
    {"QUILLON", "QUILLON", true, false},     {"DUOBOX", "DUOBOX", true, false},
    {"ZEFIR HQZ", "ZEFIR HQZ", true, false}, {"ZEFIR ", "ZEFIR", true, false},
    {"SORRELA", "SORREL", true, false},      {"SORREL", "SORREL", true, false},
    {"HQZ", "HQZ", true, false},             {"VOSKA 250", "VOSKA 250", false, false},
    {"VOSKA PLUS", "VOSKA PLUS", false, false}, {"VOSKA VERSION", "VOSKA 250", false, false},
    {"VERSION", "MONOBOX", true, true},
};

// "/dev/ttyUSB0" becomes "ttyUSB0"; a path outside /dev is kept whole as the name.
std::string PortNameOfPath(const std::string& path) {
    if (path.rfind("/dev/", 0) == 0) return path.substr(5);
    return path;
}
}  // namespace

// Changes only a to z, so the result doesn't depend on the locale and other bytes pass unchanged.
std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::vector<SystemPortInfo> ListSystemPorts() {
    std::vector<SystemPortInfo> out;
    sp_port** ports = nullptr;
    // The list belongs to libserialport: its strings are copied into out before sp_free_port_list
    // releases them.
    if (sp_list_ports(&ports) != SP_OK || !ports) return out;
    for (int i = 0; ports[i]; ++i) {
        SystemPortInfo info;
        const char* path = sp_get_port_name(ports[i]);
        if (!path) continue;
        info.strPath = path;
        info.strName = PortNameOfPath(info.strPath);
        // The library gives null for a text it doesn't have, and a std::string must not be
        // assigned null.
        if (const char* d = sp_get_port_description(ports[i])) info.strDescription = d;
        if (sp_get_port_transport(ports[i]) == SP_TRANSPORT_USB) {
            if (const char* m = sp_get_port_usb_manufacturer(ports[i])) info.strManufacturer = m;
            if (const char* p = sp_get_port_usb_product(ports[i])) info.strProduct = p;
            sp_get_port_usb_vid_pid(ports[i], &info.nVid, &info.nPid);
        }
        out.push_back(std::move(info));
    }
    sp_free_port_list(ports);
    // Plain character order: "ttyUSB10" comes before "ttyUSB2".
    std::sort(out.begin(), out.end(),
              [](const SystemPortInfo& a, const SystemPortInfo& b) { return a.strName < b.strName; });
    return out;
}

// The result says whether the model is listed, not whether a rule matched: "VOSKA 250" sets model
// and still returns false. When no rule matches, model is left as it was.
bool IdentifyReplyText(const std::string& reply, std::string& model) {
    // The reply counts up to its first zero byte, compared in upper case.
    const std::string text = UpperAscii(reply.substr(0, reply.find('\0')));
    for (const ModelRule& rule : kModelRules) {
        const size_t at = text.find(rule.contains);
        // "VERSION 3" is taken as MONOBOX, but "X VERSION 3" is not, because that rule holds only
        // at the start.
        if (at == std::string::npos || (rule.atStart && at != 0)) continue;
        model = rule.model;
        return rule.listed;
    }
    return false;
}

CSerialDevice::CSerialDevice() = default;

// The worker uses this object, and destroying a joinable std::thread ends the program, so the scan
// is stopped and joined first.
CSerialDevice::~CSerialDevice() {
    CancelScan();
    WaitScan();
}

CClock& CSerialDevice::Clock() const { return m_pClock ? *m_pClock : DefaultClock(); }

bool CSerialDevice::KeepDeviceText(const std::string& upperText,
                                   const SystemPortInfo& /*port*/) const {
    for (const char* word : kVendorWords)
        if (upperText.find(word) != std::string::npos) return true;
    return false;
}

bool CSerialDevice::EnumerateDevices() {
    m_arrDeviceNames.clear();
    m_ports = m_listPorts ? m_listPorts() : std::vector<SystemPortInfo>{};
    for (const SystemPortInfo& port : m_ports) {
        // Friendly name as the system shows it: description, then the port in brackets.
        std::string friendly = port.strDescription.empty() ? port.strProduct : port.strDescription;
        friendly += " (" + port.strName + ")";
        // An adapter may read "FT232R USB UART (TTYUSB0) FTDI" here and is kept for the word FTDI.
        // IsCandidatePort relies on the upper case and the brackets.
        const std::string text = UpperAscii(friendly + " " + port.strManufacturer + "\n");
        if (KeepDeviceText(text, port)) m_arrDeviceNames.push_back(text);
    }
    return !m_arrDeviceNames.empty();
}

bool CSerialDevice::IsCandidatePort(const std::string& portName) const {
    for (const std::string& standard : m_standardPorts)
        if (portName == standard) return true;
    // The brackets make the match exact: "(TTYUSB1)" is not found in "(TTYUSB10)".
    const std::string bracketed = "(" + UpperAscii(portName) + ")";
    for (const std::string& text : m_arrDeviceNames)
        if (text.find(bracketed) != std::string::npos) return true;
    return false;
}

void CSerialDevice::AddPortPath(const std::string& path, int firstBaud) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_extraPaths.emplace_back(path, firstBaud);
}

std::string CSerialDevice::ListLine(const SerialDeviceEntry& entry) {
    return entry.strModel + " - (" + entry.strPortName + ")";
}

std::vector<SerialDeviceEntry> CSerialDevice::Entries() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_vecEntries;
}

std::vector<SerialPortFailure> CSerialDevice::Failures() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_vecFailures;
}

void CSerialDevice::SetFirstPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_strFirstPath = path;
}

void CSerialDevice::ScanPorts(bool filtered) {
    bool expected = false;
    // Lets one scan through at a time; a second call returns at once and leaves the results alone.
    if (!m_bScanning.compare_exchange_strong(expected, true)) return;
    EnumerateDevices();
    std::vector<std::pair<std::string, int>> extra;
    std::string first;
    {
        // The settings are copied so that the lock isn't held while ports are probed. Paths added
        // during a scan count from the next one.
        std::lock_guard<std::mutex> lock(m_lock);
        m_vecEntries.clear();
        m_vecFailures.clear();
        extra = m_extraPaths;
        first = m_strFirstPath;
    }
    // The ports in probing order: standard ports, enumerated ports, added paths.
    struct Candidate {
        std::string name, path;
        bool added;
        int firstBaud = 0;
    };
    std::vector<Candidate> ports;
    for (const std::string& standard : m_standardPorts)
        ports.push_back({standard, "/dev/" + standard, false});
    for (const SystemPortInfo& port : m_ports) {
        // A standard port that the system also enumerates is probed once, under its standard
        // entry.
        const bool known = std::any_of(ports.begin(), ports.end(),
                                       [&](const Candidate& p) { return p.name == port.strName; });
        if (known) continue;
        if (filtered && !IsCandidatePort(port.strName)) continue;
        ports.push_back({port.strName, port.strPath, false});
    }
    for (const auto& [path, firstBaud] : extra) ports.push_back({PortNameOfPath(path), path, true, firstBaud});
    // Moves the awaited port to the front and keeps the order of the others. The whole path must
    // be equal, so a link to the same device doesn't match.
    if (!first.empty())
        std::stable_partition(ports.begin(), ports.end(), [&](const Candidate& p) { return p.path == first; });

    for (const auto& [name, path, added, firstBaud] : ports) {
        // Tested before each rate and after each port; a probe already running is not cut short.
        const auto stopped = [this] { return m_bCancel || (m_pStop && *m_pStop); };
        std::vector<int> rates = m_baudRates;
        if (firstBaud > 0) {
            // Removed before it is put in front, so that no rate is tried twice: 9600, 19200,
            // 115200 with firstBaud 115200 becomes 115200, 9600, 19200.
            std::erase(rates, firstBaud);
            rates.insert(rates.begin(), firstBaud);
        }
        for (int baud : rates) {
            if (stopped()) break;
            SerialDeviceEntry entry{name, path, {}, baud};
            SerialOpenError openError = SerialOpenError::None;
            const bool found = ProbePort(entry, &openError);
            if (openError != SerialOpenError::None) {
                // Another rate would meet the same refusal.
                const bool refused = openError == SerialOpenError::AccessDenied ||
                                     openError == SerialOpenError::Busy;
                // An added path reports any open error. Other ports report only a refusal, so a
                // standard port that this machine lacks is no failure.
                if (added || refused) {
                    std::lock_guard<std::mutex> lock(m_lock);
                    m_vecFailures.push_back({name, path, openError});
                }
                break;
            }
            if (!found) continue;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_vecEntries.push_back(entry);
            }
            // Called after the lock is released, so the callback may call Entries() without a
            // deadlock.
            if (m_onLine) m_onLine(ListLine(entry));
            // The first rate that brings a listed model settles the port.
            break;
        }
        if (stopped()) break;
        // The port a scripted connection waits for answered: it needs no other.
        if (!first.empty() && path == first) {
            std::lock_guard<std::mutex> lock(m_lock);
            // The last entry is this port's own only if it just answered; otherwise the scan goes
            // on to the other ports.
            if (!m_vecEntries.empty() && m_vecEntries.back().strPath == first) break;
        }
    }
    m_bScanning = false;
}

void CSerialDevice::StartScan(bool filtered) {
    if (m_bScanning) return;
    // A finished worker is still joinable, and assigning a new thread over it would end the
    // program.
    WaitScan();
    m_bCancel = false;
    m_worker = std::thread([this, filtered] { ScanPorts(filtered); });
}

void CSerialDevice::CancelScan() { m_bCancel = true; }

void CSerialDevice::WaitScan() {
    if (m_worker.joinable()) m_worker.join();
}

// False with openError None means the port opened but no listed model was identified, so the scan
// tries the next rate. Any other openError makes it leave the port.
bool CSerialDevice::ProbePort(SerialDeviceEntry& entry, SerialOpenError* openError) {
    CSerialPort port;
    const SerialOpenError opened = port.Open(entry.strPath, entry.nBaudRate);
    if (openError) *openError = opened;
    if (opened != SerialOpenError::None) {
        TraceEvent("probe " + entry.strPath + ": " +
                   DescribeSerialOpenError(opened, entry.strPath));
        return false;
    }
    TraceEvent("probe " + entry.strPath + " at " + std::to_string(entry.nBaudRate) + " baud");
    CClock& clock = Clock();
    // "*VER", one byte at a time with 5 ms after each byte.
    for (char c : std::string("*VER")) {
        if (!port.WriteByte(static_cast<uint8_t>(c), 1010)) return false;
        clock.Sleep(5);
    }
    TraceBytes(TraceDirection::Sent, "probe", "*VER", 4);
    clock.Sleep(100);
    // Whatever arrives within the read wait is the reply (at most 2048 bytes).
    std::string reply;
    uint8_t buffer[2048];
    long n = port.Read(buffer, sizeof buffer);
    // A device still silent at the first read gets one more wait of up to 100 ms.
    if (n == 0 && port.WaitReadable(100)) n = port.Read(buffer, sizeof buffer);
    if (n > 0) reply.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    TraceBytes(TraceDirection::Received, "probe", buffer, n > 0 ? n : 0);
    port.Close();
    std::string model;
    // An empty reply matches no rule, so silence and an unknown device both return false with an
    // empty model.
    const bool listed = IdentifyReplyText(reply, model);
    entry.strModel = model;
    return listed;
}

// Replaces the vendor words rather than adding to them: a port is kept for the word BLUETOOTH in
// its text or for the USB id 2458:0001, even when its text says nothing of Bluetooth.
bool CBTDevice::KeepDeviceText(const std::string& upperText, const SystemPortInfo& port) const {
    return upperText.find("BLUETOOTH") != std::string::npos ||
           (port.nVid == 0x2458 && port.nPid == 0x0001);
}
