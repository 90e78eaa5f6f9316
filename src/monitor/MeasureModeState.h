// The measurement mode of a channel as one value.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "monitor/MonitorFamily.h"

// The measurement mode of a channel: the monitor's mode code and the parts the
// program adds over it. The channel keeps it in one atomic, so a reader on any
// thread sees a whole mode, never one half-changed. Eight aligned bytes
// without padding: lock-free on every compiler, and compare-exchange compares
// the values themselves.
struct alignas(8) MeasureModeState {
    int16_t code = MODE_NONE;  // MODE_POWER … MODE_NONE
    bool dbm = false;
    bool averagingRun = false;   // a statistics run averages the values (program-computed)
    bool movingAverage = false;  // the monitor averages (its moving-average mode)
    bool fluence = false;        // energy per beam area (program-computed)
    bool irradiance = false;     // power per beam area (program-computed)
    bool derived = false;        // the code was derived from the monitor's own registers

    // Mode code as shown: 8 irradiance, 7 fluence, 2 averaging run, else the code.
    int Effective() const {
        if (irradiance) return MODE_IRRADIANCE;
        if (fluence) return MODE_FLUENCE;
        if (averagingRun) return MODE_MOVING_AVERAGE;
        return code;
    }
    // Neither a beam area nor an averaging run: the monitor's own code rules.
    bool Plain() const { return !irradiance && !fluence && !averagingRun; }
    friend bool operator==(const MeasureModeState&, const MeasureModeState&) = default;
};
static_assert(sizeof(MeasureModeState) == 8 && std::has_unique_object_representations_v<MeasureModeState>);
static_assert(std::atomic<MeasureModeState>::is_always_lock_free);
