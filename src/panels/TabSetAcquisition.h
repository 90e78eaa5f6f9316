// The "Acquisition" settings page: the file an acquisition is written to,
// its time-stamp columns, whether raw data and statistics are saved, and the
// progress of a running acquisition; below them a sub-panel for the
// channel's mode: the sample rate and duration of power-type modes, or the
// pulse decimation and total of energy-type modes. The settings live on the
// channel (one block for each kind of mode); the recorder reads them there.
#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>

#include "panels/EntryPanel.h"
#include "panels/PanelSupport.h"

class QFileDialog;
class QProgressBar;
class QScrollBar;
class QTimer;
class QVBoxLayout;

// The power sub-panel (template 353): samples per rate unit and duration.
class CTabSetAcquisitionPower : public CEntryPanel {
    Q_OBJECT
public:
    enum { IDD = 353 };
    enum {
        IDC_GROUP = 1091,
        IDC_SECOND = 1071,
        IDC_MINUTE = 1072,
        IDC_HOUR = 1073,
        IDC_DAY = 1074,
        IDC_RATE = 1075,
        IDC_DAYS = 1077,
        IDC_HOURS = 1079,
        IDC_MINUTES = 1081,
        IDC_SECONDS = 1083,
    };
    explicit CTabSetAcquisitionPower(QWidget* parent = nullptr);

    bool ReadControls() override;
    bool WriteControls() override;
    void UpdateEnableRules() override;
    // The rate unit the samples per unit are checked against, in seconds.
    int RateUnitSeconds() const { return m_nRateUnit; }
    // "Second", "Minute", "Hour", "Day": the unit of the samples.
    void OnRateUnit(int id);

private:
    int m_nRateUnit = 1;
};

// The energy sub-panel (template 354): one sample every N pulses, for a
// number of pulses.
class CTabSetAcquisitionEnergy : public CEntryPanel {
    Q_OBJECT
public:
    enum { IDD = 354 };
    enum { IDC_GROUP = 1068, IDC_TOTAL = 1087, IDC_DECIMATION = 1088 };
    explicit CTabSetAcquisitionEnergy(QWidget* parent = nullptr);

    bool ReadControls() override;
    bool WriteControls() override;
    void UpdateEnableRules() override;
};

class CMonitorChannel;

class CTabSetAcquisition : public CEntryPanel {
    Q_OBJECT
public:
    enum { IDD = 397 };
    enum {
        IDC_VERIFY_STATISTICS = 1001,
        IDC_SECONDS_LABEL = 1002,
        IDC_DATE_LABEL = 1003,
        IDC_INDEX_LABEL = 1004,
        IDC_SAVE_STATISTICS = 1005,
        IDC_SAVE_RAW_DATA = 1007,
        IDC_FILE_GROUP = 1029,
        IDC_PROGRESS = 1030,
        IDC_PROGRESS_GROUP = 1031,
        IDC_FILE_NAME = 1085,
        IDC_CHOOSE_FILE = 1086,
        IDC_TIMESTAMP = 1090,
        IDC_INDEX = 1182,
        IDC_DATE = 1183,
        IDC_SECONDS = 1184,
        IDC_TIMESTAMP_GROUP = 1186,
    };
    // Asks for the acquisition file: true with a path, false on Cancel.
    using FileAsker = std::function<bool(QWidget* parent, QString& path)>;

    explicit CTabSetAcquisition(QWidget* parent = nullptr);
    ~CTabSetAcquisition() override;

    // The sub-panel shown (nullptr when none).
    CEntryPanel* SubPanel() const { return m_pSubPanel; }
    QProgressBar* Progress() const;
    QScrollBar* VerticalBar() const { return m_scroll.VerticalBar(); }
    QScrollBar* HorizontalBar() const { return m_scroll.HorizontalBar(); }
    QWidget* Body() const { return m_pBody; }
    QSize TemplateSize() const { return m_scroll.TemplateSize(); }

    // Page members -> the block of the channel's mode, and back.
    void StoreToChannel();
    void LoadFromChannel();
    // Follows the current channel and its mode: rebuilds the sub-panel.
    void UpdateSubPanel();
    // The 300 ms timer: progress, sub-panel, removal on disconnection.
    void OnTimer();
    // The OK action: the sub-panel's entries are read with their checks and
    // the page's choices stored. False when a check refused an entry.
    bool OnOK();
    // The acquisition file dialog: its filters, the .csv one chosen, and a
    // default suffix that follows the filter.
    static void ConfigureFileDialog(QFileDialog& dialog);
    // The save-statistics box follows the channel's flag.
    void FollowChannelSaveFlag();
    // After the channel's settings changed under the page (a loaded
    // snapshot, a new connection): the page and its sub-panel show them.
    void ShowChannelSettings();
    // The name the file dialog offers a new recording: the monitor's model
    // and head serial ("TALVEN_215678.csv").
    static QString DefaultRecordingName(const CMonitorChannel& channel);

    bool ReadControls() override;
    bool WriteControls() override;
    void UpdateEnableRules() override;

    // Members shown by the controls.
    QString FileName() const { return m_strFile; }
    bool SaveStatistics() const { return m_bSaveStatistics; }
    bool TimestampOn() const { return m_bTimestamp; }
    bool SaveRawData() const { return m_bSaveRawData; }

    // Replaces the file dialog (tests, scripted runs); null restores it.
    static void SetFileAsker(FileAsker asker);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void CreateControls();
    void OnInitDialog();
    void DestroySubPanel();
    bool AnyBusy() const;

    void OnChooseFile();
    void OnTimestamp();
    void OnStamp(int id);
    void OnSaveStatistics();
    void OnVerifyStatistics();


    QWidget* m_pBody = nullptr;
    QVBoxLayout* m_pColumn = nullptr;
    CPageScroller m_scroll;
    QTimer* m_pTimer = nullptr;
    QTimer* m_pIdleTimer = nullptr;
    QPointer<CEntryPanel> m_pSubPanel;

    int m_nChannel = 0;
    bool m_bSaveStatistics = false;
    bool m_bTimestamp = false;
    bool m_bIndex = false;
    bool m_bDate = false;
    bool m_bSecond = false;
    bool m_bSaveRawData = true;
    QString m_strFile;
    int m_nLastMode = 9;

};
