// The command-line tool's parsers of what the user types: D:H:M:S durations,
// range rows, modes, on/off words, HOST[:PORT] and family names. What a
// parser accepts must be in range and, for durations and ports, read back to
// the same text in canonical form.
//
// Input: byte 0 chooses the parser, the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "cli/CliParsers.h"
#include "monitor/MonitorFamily.h"

// Feeds one text to one parser per input and aborts when an accepted result is out of range or
// does not survive being written out and parsed again. Rejected text is normal and ends the run
// quietly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Remainders 4 and 5 both reach the default case, so family names get about twice the share of
    // any other parser.
    switch (data[0] % 6) {
        case 0: {
            // -1 is no valid field, so it shows whether the parser wrote anything.
            int d[4] = {-1, -1, -1, -1};
            if (ParseDuration(text, d)) {
                for (int v : d) FUZZ_CHECK(v >= 0, "duration fields are not negative");
                // 1:2:3:4 gives 93784 seconds. The cast makes the whole sum run in long.
                const long total = ((static_cast<long>(d[0]) * 24 + d[1]) * 60 + d[2]) * 60 + d[3];
                FUZZ_CHECK(total <= 365L * 86400, "a duration lasts at most 365 days");
                int again[4];
                const std::string canonical =
                    std::to_string(d[0]) + ":" + std::to_string(d[1]) + ":" + std::to_string(d[2]) + ":" +
                    std::to_string(d[3]);
                FUZZ_CHECK(ParseDuration(canonical, again), "a parsed duration reads back");
                // Fields are compared one by one, since different fields can add up to the same
                // total.
                for (int i = 0; i < 4; ++i) FUZZ_CHECK(again[i] == d[i], "a parsed duration reads back");
            } else {
                FUZZ_CHECK(d[0] == -1 && d[3] == -1, "a rejected duration changes nothing");
            }
            break;
        }
        case 1: {
            const auto row = ParseRangeRow(text);
            if (row) FUZZ_CHECK(*row >= -1 && *row <= 41, "a range row is auto or 0..41");
            break;
        }
        case 2: {
            const auto mode = ParseMode(text);
            if (mode) FUZZ_CHECK(*mode >= 0 && *mode <= 8, "a mode code is 0..8");
            // The result is not checked; the call only has to return for whatever text comes in.
            ParseOnOff(text);
            break;
        }
        case 3: {
            std::string host;
            unsigned port = 0;
            if (SplitHostPort(text, host, port)) {
                FUZZ_CHECK(!host.empty(), "a host is named");
                FUZZ_CHECK(port <= 65535, "a port is 0..65535");
                std::string host2;
                unsigned port2 = 0;
                // The port is always written out, even if the text named none, so the value the
                // parser filled in must itself be accepted.
                FUZZ_CHECK(SplitHostPort(host + ":" + std::to_string(port), host2, port2) && host2 == host &&
                               port2 == port,
                           "HOST:PORT reads back");
            }
            break;
        }
        default: {
            const int family = ParseFamilyName(text);
            if (family >= 0) {
                FUZZ_CHECK(FamilyModelName(family)[0] != '\0', "a parsed family has a model name");
                // What must match is the family number, not the typed text, so other spellings of
                // a name may be accepted too.
                FUZZ_CHECK(ParseFamilyName(FamilyModelName(family)) == family, "a model name reads back");
            }
            break;
        }
    }
    return 0;
}
