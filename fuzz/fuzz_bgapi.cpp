// Dongle bytes fed to the BGAPI stream parser in chunks of varying size; every
// message goes through the field parsers and the link's event handling (with
// no dongle open nothing is written). Also the discovery reply and the
// Bluetooth line checks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "transport/BgapiCodec.h"
#include "transport/BleLines.h"
#include "transport/BleLink.h"
#include "transport/SerialDiscovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static CBleLink* link = new CBleLink();  // kept across inputs, as the reader keeps it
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
            link->HandleMessage(*m);
        }
    }
    link->TakeText();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string model;
    IdentifyReplyText(text, model);
    std::string pending = text, line;
    while (TakeBleLine(pending, line)) {
        IsZefirValueLine(line);
        IsHqzAdcLine(line);
    }
    return 0;
}
