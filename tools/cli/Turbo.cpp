#include "cli/Turbo.h"

#include <cstdio>

#include "cli/CliSession.h"
#include "monitor/MonitorChannel.h"
#include "platform/UserInterface.h"
#include "processing/UnitRanges.h"

int TurboOn(CMonitorChannel& c) {
    const int family = c.m_nFamily;
    if (family == FAMILY_HQZ || family == FAMILY_ZEFIR_HQZ || c.m_bDbm) {
        c.m_pUi->MessageBox("In order to enable the turbo mode please remove the automatic range");
        return EXIT_COMMAND;
    }
    if (!c.m_bBinaryCapable) {
        std::fprintf(stderr, "This monitor has no binary stream\n");
        return EXIT_COMMAND;
    }
    if (c.m_bAutoScale) {
        int current = 0, lowest = 0, highest = 0;
        c.GetScaleLimits(current, lowest, highest);
        if (!c.SetScale(current, true)) {
            std::fprintf(stderr, "The range could not be set\n");
            return EXIT_COMMAND;
        }
        std::fprintf(
            stderr,
            "Turbo needs a fixed range: the automatic range is off, the range stays at %s%s.\n",
            FormatRangeLabel(current).c_str(), c.m_strUnit.Get().c_str());
    }
    c.m_bBinaryStream = true;
    if (!c.SetBinaryStream(true)) {
        std::fprintf(stderr, "The monitor did not take the turbo command\n");
        return EXIT_COMMAND;
    }
    return EXIT_OK;
}

bool TurboOff(CMonitorChannel& c) {
    c.m_bBinaryStream = false;
    return c.SetBinaryStream(false);
}
