// The statistics settings sub-panels of the Display page, shown while the
// Statistics display is active: a run lasts continuously or for a fixed
// duration, in days, hours, minutes and seconds for power-type modes or in
// pulses for energy-type modes. They keep no state: every value is read from
// and written to the current channel.
#pragma once

#include "panels/EntryPanel.h"

class CMonitorChannel;

// Power-type modes (template 395).
class CTabSettingsStats : public CEntryPanel {
    Q_OBJECT
public:
    enum { IDD = 395 };
    enum {
        IDC_SAME_AS_ACQUISITION = 1001,
        IDC_UPDATE_NAME = 1002,
        IDC_CHOOSE_FILE = 1086,
        IDC_DURATION_LABEL = 1107,
        IDC_CONTINUOUS_LABEL = 1108,
        IDC_CONTINUOUS = 1109,
        IDC_FIXED_LABEL = 1110,
        IDC_FIXED = 1111,
        IDC_DURATION_TEXT = 1112,
        IDC_DAYS = 1119,
        IDC_HOURS = 1120,
        IDC_MINUTES = 1121,
        IDC_SECONDS = 1122,
        IDC_FILE_NAME = 1125,
        IDC_GROUP = 1139,
    };
    explicit CTabSettingsStats(QWidget* parent = nullptr);

    bool ReadControls() override;
    bool WriteControls() override;

    void OnContinuous();
    void OnFixed();
    void OnSameAsAcquisition();

private:
    void ShowContinuous();
};

// Energy-type modes (template 363).
class CTabSettingsStatsEnergy : public CEntryPanel {
    Q_OBJECT
public:
    enum { IDD = 363 };
    enum {
        IDC_UNUSED_BUTTON = 1001,
        IDC_SAME_AS_ACQUISITION = 1002,
        IDC_UPDATE_NAME = 1005,
        IDC_CHOOSE_FILE = 1086,
        IDC_FILE_NAME = 1125,
        IDC_GROUP = 1143,
        IDC_DURATION_LABEL = 1144,
        IDC_CONTINUOUS_LABEL = 1145,
        IDC_FIXED_LABEL = 1146,
        IDC_CONTINUOUS = 1147,
        IDC_FIXED = 1148,
        IDC_DURATION_TEXT = 1149,
        IDC_PULSES = 1156,
        IDC_PULSES_LABEL = 1157,
    };
    explicit CTabSettingsStatsEnergy(QWidget* parent = nullptr);

    bool ReadControls() override;
    bool WriteControls() override;
    // The duration and its choice wait while a statistics run is active.
    void UpdateEnableRules() override;

    void OnContinuous();
    void OnFixed();
    void OnSameAsAcquisition();

private:
    void ShowContinuous();
};

// The panel the channel's mode flags ask for: the power-type one in
// irradiance mode, the energy-type one in fluence mode, otherwise the
// power-type one in moving-average mode or modes 0, 2, 6 and 8, and the
// energy-type one in every other mode.
bool UsesPowerStatisticsPanel(const CMonitorChannel& channel);
// Creates that panel as a child of parent, showing the channel's values.
CEntryPanel* CreateStatisticsSettingsPanel(const CMonitorChannel& channel, QWidget* parent);
