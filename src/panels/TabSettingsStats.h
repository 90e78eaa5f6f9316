// The statistics settings sub-panels of the Display page, shown while the
// Statistics display is active: a run lasts continuously or for a fixed
// duration, in days, hours, minutes and seconds for power-type modes or in
// pulses for energy-type modes. They keep no state: every value is read from
// and written to the current channel.
#pragma once

#include <atomic>

#include "panels/EntryPanel.h"

class CMonitorChannel;
class QGridLayout;

// What the two panels share: a group box whose first row chooses between a
// continuous and a fixed duration, kept in a flag of the channel.
class CStatisticsSettingsPanel : public CEntryPanel {
    Q_OBJECT
public:
    // Each of the two marks flips the choice; Continuous also takes back
    // the save mark.
    void OnContinuous();
    void OnFixed();

protected:
    using ChannelFlag = std::atomic<bool> CMonitorChannel::*;
    struct DurationIds {
        int group, label, continuous, continuousLabel, fixed, fixedLabel;
    };
    CStatisticsSettingsPanel(const DurationIds& ids, ChannelFlag continuous, ChannelFlag save, QWidget* parent);

    // The group box with the duration choice on its first row, spanning
    // columns columns after the label; returns the group's grid.
    QGridLayout* CreateDurationGroup(int columns);
    void ShowContinuous();

private:
    void FlipDuration(bool dropSave);

    DurationIds m_ids;
    ChannelFlag m_continuous;
    ChannelFlag m_save;
};

// Power-type modes (template 395).
class CTabSettingsStats : public CStatisticsSettingsPanel {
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

    void OnSameAsAcquisition();
};

// Energy-type modes (template 363).
class CTabSettingsStatsEnergy : public CStatisticsSettingsPanel {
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

    void OnSameAsAcquisition();
};

// The panel the channel's mode flags ask for: the power-type one in
// irradiance mode, the energy-type one in fluence mode, otherwise the
// power-type one in moving-average mode or modes 0, 2, 6 and 8, and the
// energy-type one in every other mode.
bool UsesPowerStatisticsPanel(const CMonitorChannel& channel);
// Creates that panel as a child of parent, showing the channel's values.
CEntryPanel* CreateStatisticsSettingsPanel(const CMonitorChannel& channel, QWidget* parent);
