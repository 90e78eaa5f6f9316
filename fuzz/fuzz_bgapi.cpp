// The Bluetooth path: dongle bytes fed to the BGAPI stream parser in chunks
// of varying size; every message goes through the field parsers and the
// link's event handling (no dongle is open, so nothing is written), and the
// link's received text never grows past its capacity. The received text is
// then cut into lines as the worker does and handed to the main frame's value
// and status-line intake (a ZEFIR value line gives one finite value, or none
// when its number does not fit a float), and the
// same bytes are read as a device record file. Also the discovery reply check.
//
// Input: byte 0 chunk size (low 4 bits), ZEFIR HQZ (bit 4), record file (top
// 3 bits all set),
// then the dongle bytes.
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzFrame.h"
#include "FuzzSupport.h"
#include "app/core/FrameDispatch.h"
#include "app/core/TransportDispatch.h"
#include "monitor/MonitorChannel.h"
#include "platform/FrameBus.h"
#include "platform/Messages.h"
#include "processing/UnitRanges.h"
#include "transport/BgapiCodec.h"
#include "transport/BleLines.h"
#include "transport/BleLink.h"
#include "transport/SerialDiscovery.h"

namespace {
std::string g_folder;
const std::array<uint8_t, 6> kAddress{1, 2, 3, 4, 5, 6};

CFuzzFrame* g_frame = nullptr;
// The link's console lines, counted instead of printed: first reports of a
// kind ("…:C:I") and summaries ("…: N more …").
size_t g_firstReports = 0, g_summaries = 0;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzClock();
    g_frame = new CFuzzFrame();
    char pattern[] = "/tmp/fuzz-bgapi-XXXXXX";
    if (const char* dir = ::mkdtemp(pattern)) g_folder = std::string(dir) + "/";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // Kept across inputs, as the reader keeps it; its diagnostics are counted, not printed.
    static CBleLink* link = [] {
        auto* l = new CBleLink();
        l->m_onDiagnostic = [](const std::string& line) {
            ++(line.find(" more ") == std::string::npos ? g_firstReports : g_summaries);
        };
        return l;
    }();
    const size_t unknownBefore = link->UnknownMessages();
    size_t unknown = 0;
    CBgapiStreamParser parser;
    const size_t chunk = 1 + data[0] % 16;
    for (size_t pos = 1; pos < size; pos += chunk) {
        parser.Feed(data + pos, std::min(chunk, size - pos));
        while (auto m = parser.Next()) {
            ParseScanResponse(m->payload);
            ParseConnectionStatus(m->payload);
            ParseGroupFound(m->payload);
            ParseFindInformationFound(m->payload);
            ParseAttributeValue(m->payload);
            ParseProcedureCompleted(m->payload);
            ParseAdvertisingData(m->payload);
            if (!bgapi::IsKnownMessage(m->bEvent, m->nClass, m->nId)) ++unknown;
            link->HandleMessage(*m);
            FUZZ_CHECK(link->ReceiveCount() <= BLE_RECEIVE_CAPACITY, "received text within its capacity");
            FUZZ_CHECK(link->DeviceCount() <= BLE_MAX_DEVICES, "device table within its size");
        }
    }
    // Every unknown message is counted; the lines shown stay a few first
    // reports and at most one summary a minute of the harness's clock.
    FUZZ_CHECK(link->UnknownMessages() == unknownBefore + unknown, "every unknown message counted");
    FUZZ_CHECK(g_firstReports <= CBgapiUnknownReport::kKindsShown, "first reports of a few kinds only");
    FUZZ_CHECK(g_summaries <= 1 + FuzzClock().GetTickCount() / CBgapiUnknownReport::kSummaryEveryMs,
               "at most one summary a minute");
    // The worker's line cutting and the frame's intake, for a ZEFIR or a
    // ZEFIR HQZ (bit 4 of byte 0).
    CMonitorChannel& channel = MainChannel();
    const int family = (data[0] & 0x10) ? FAMILY_ZEFIR_HQZ : FAMILY_ZEFIR;
    channel.m_nFamily = family;
    channel.m_pBus = &g_frame->bus;
    g_frame->transport.m_nBluetoothChannel = 0;
    std::vector<float> values;
    channel.m_onSample = [&values](float, float raw) { values.push_back(raw); };
    std::string pending = link->TakeText(), line;
    while (TakeBleLine(pending, line)) {
        FUZZ_CHECK(line.find('\n') == std::string::npos, "a line holds no line feed");
        if (family == FAMILY_ZEFIR && IsZefirValueLine(line)) {
            values.clear();
            SendPayload<WM_BLE_VALUE_LINE>(g_frame->bus, 0, line);
            // One finite value, or none when the number does not fit a float.
            const bool fits = std::fabs(std::strtod(line.c_str(), nullptr)) <= 3.4028234e38;
            FUZZ_CHECK(values.size() == (fits ? 1u : 0u), "a ZEFIR value line gives one value when it fits a float");
            for (float v : values) FUZZ_CHECK(std::isfinite(v), "a ZEFIR value line gives a finite value");
        } else if (family == FAMILY_ZEFIR_HQZ && IsHqzAdcLine(line)) {
            values.clear();
            SendPayload<WM_BLE_ADC_LINE>(g_frame->bus, 0, line);
            // The status line parser takes decimal numbers only.
            for (float v : values) FUZZ_CHECK(std::isfinite(v), "a status line gives finite values");
        }
    }
    channel.m_onSample = nullptr;
    g_frame->transport.m_nBluetoothChannel = -1;

    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string model;
    IdentifyReplyText(text, model);
    pending = text;
    while (TakeBleLine(pending, line)) {
        IsZefirValueLine(line);
        IsHqzAdcLine(line);
    }
    // A file costs more than the rest of the input: one input in eight.
    if (!g_folder.empty() && (data[0] & 0xE0) == 0xE0) {
        const std::string path = g_folder + BleDeviceRecordName(kAddress);
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
            std::string headName, headSerial;
            FUZZ_CHECK(ReadBleDeviceRecord(g_folder, kAddress, headName, headSerial), "a record file is read");
            for (const std::string* s : {&headName, &headSerial})
                FUZZ_CHECK(s->find('\n') == std::string::npos, "a record line holds no line feed");
            BleDeviceListLine(g_folder, kAddress, "name");
        }
    }
    return 0;
}
