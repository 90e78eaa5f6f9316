// A settings snapshot file (".geo") of arbitrary bytes, read as a channel of
// either layout would read it: the archive and the block reader stop at the
// end of the data; a file that loads writes back to no more than it read;
// and a file that passes the checks a load makes for the channel is applied to a channel whose
// link records every command, so that each value sent to the monitor is
// checked against the range the monitor takes, and each value kept by the
// program against the range it is used in.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "monitor/Archive.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"
#include "monitor/Snapshot.h"
#include "monitor/SnapshotFile.h"
#include "processing/UnitRanges.h"

namespace {
// The number after a command's 4-character mnemonic, when it is all digits
// (an optional sign and one point allowed) of the given width.
bool NumberField(const std::string& command, size_t width, double& value) {
    const std::string field = command.substr(4);
    if (width && field.size() != width) return false;
    char* end = nullptr;
    value = std::strtod(field.c_str(), &end);
    return !field.empty() && *end == '\0' && std::isfinite(value) &&
           field.find_first_not_of("0123456789.-+e") == std::string::npos;
}

void CheckSent(const std::string& c) {
    double v = 0;
    const std::string m = c.substr(0, 4);
    if (m == "*SCS") {
        FUZZ_CHECK(NumberField(c, 2, v) && v >= 0 && v <= 41, "a range sent is a row 0..41");
    } else if (m == "*PWC") {
        FUZZ_CHECK(NumberField(c, 5, v) && v > 0, "a wavelength sent is 1..99999 nm");
    } else if (m == "*STL") {
        FUZZ_CHECK(NumberField(c, 0, v) && v >= 0.1 && v <= 99.9, "a trigger level sent is 0.1..99.9 %");
    } else if (m == "*MUL" || m == "*OFF" || m == "*ADD" || m == "*AOB") {
        FUZZ_CHECK(NumberField(c, 8, v), "a multiplier, offset or full scale sent is an 8-character number");
    }
}

void CheckKept(CMonitorChannel& ch) {
    FUZZ_CHECK(ch.m_fBeamDiameter > 0.0f, "beam diameter is positive");
    const int mode = ch.Mode().code;
    FUZZ_CHECK(mode >= 0 && mode <= 8, "mode code 0..8");
    FUZZ_CHECK(ch.m_nAcqRate >= 1, "acquisition rate is at least 1");
    FUZZ_CHECK(ch.m_nAcqDays >= 0 && ch.m_nAcqHours >= 0 && ch.m_nAcqMinutes >= 0 && ch.m_nAcqSeconds >= 0 &&
                         ch.m_nStatDays >= 0 && ch.m_nStatHours >= 0 && ch.m_nStatMinutes >= 0 &&
                         ch.m_nStatSeconds >= 0,
                     "durations are not negative");
    FUZZ_CHECK(ch.m_nPulseDecimation >= 1 && ch.m_nPulseTotal >= 1 && ch.m_nStatPulses >= 1,
                     "pulse counts are positive");
    std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
    CChannelProcessing& p = *ch.m_pProcessing;
    FUZZ_CHECK(p.m_scope.m_fTimeWindow > 0.0f, "scope time window is positive");
    FUZZ_CHECK(p.m_average.m_nAveragingPeriod >= 1, "averaging period is positive");
    FUZZ_CHECK(p.m_histogram.m_nBars >= 1 && p.m_histogram.m_nPeriod >= 1, "histogram bars and period are positive");
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzClock();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool family3 : {false, true}) {
        CArchive in(std::vector<uint8_t>(data, data + size));
        SnapshotFile file;
        ExchangeSnapshot(in, file, family3);
        if (in.Failed() || !IsPlausibleSnapshot(file)) continue;
        CArchive out;
        ExchangeSnapshot(out, file, family3);
        // Strings may come back in another length form or encoding, so only
        // the length of what was written is bounded by what was read.
        FUZZ_CHECK(out.Bytes().size() <= 3 * in.Position() + 16, "a snapshot writes back to what it read");

        // Applied only when it passes the checks a load makes for the channel.
        CMonitorChannel channel;
        auto link = std::make_shared<CRecordingTransport>();
        channel.m_pSocket = link;
        channel.m_linkKind = LinkKind::Tcp;
        channel.m_nFamily = family3 ? FAMILY_MONOBOX : FAMILY_TALVEN;
        channel.m_nHeadType = HEAD_POWER;
        channel.SetModeCode(MODE_POWER);  // an identified monitor is in a measure mode
        if (!ReadSnapshotForChannel(std::vector<uint8_t>(data, data + size), channel, file)) {
            channel.m_linkKind = LinkKind::None;
            continue;
        }
        ApplyChannelBlock(channel, file.channel);
        ApplyAcquisitionBlock(channel, file.acquisition);
        ApplyStatisticsBlock(channel, file.statistics);
        ApplyDisplayBlocks(channel, file.display);
        for (const auto& command : link->sent) CheckSent(command);
        CheckKept(channel);
        channel.m_linkKind = LinkKind::None;
    }
    return 0;
}
