// The "Measure" settings page: wavelength, range, measurement mode and its
// options, corrections and trigger of the current channel. Every change goes
// to the monitor at once through the channel's settings operations; the page
// keeps only what its controls show.
#pragma once

#include <QMap>
#include <QString>
#include <cstdint>

#include "panels/PanelHost.h"
#include "panels/PanelSupport.h"
#include "platform/Messages.h"
#include "widgets/ColoredDialog.h"

// Sent to the Measure page: reload every control from the current channel.
constexpr uint32_t WM_REFRESH_MEASURE_PANEL = WM_USER + 6;  // send 0, 0

class CColoredGroupBox;
class CMonitorChannel;
class CUserInterface;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTimer;

class CTabSetMeasure : public CColoredDialog, public CControlRegistry {
    Q_OBJECT
public:
    enum { IDD = 332 };
    // Control ids of the page.
    enum {
        IDC_AUTO_RANGE = 1005,
        IDC_TRIGGER_TEXT = 1014,
        IDC_TRIGGER_LABEL = 1015,
        IDC_TRIGGER_PERCENT = 1016,
        IDC_EQUATION = 1022,
        IDC_NOISE_LIST = 1027,
        IDC_WAVELENGTH_GROUP = 1035,
        IDC_WAVELENGTH = 1038,
        IDC_AVERAGING_PERIOD = 1039,
        IDC_SSP_READY = 1040,
        IDC_RANGE_GROUP = 1041,
        IDC_RANGE_LIST = 1042,
        IDC_MODE_GROUP = 1043,
        IDC_MODE_LIST = 1044,
        IDC_ANTICIPATION = 1045,
        IDC_ATTENUATOR = 1046,
        IDC_CORRECTIONS_GROUP = 1047,
        IDC_MULTIPLIER_ON = 1048,
        IDC_OFFSET_ON = 1049,
        IDC_MULTIPLIER = 1050,
        IDC_OFFSET = 1051,
        IDC_TRIGGER_GROUP = 1052,
        IDC_EXTERNAL_TRIGGER = 1053,
        IDC_TRIGGER_LEVEL = 1054,
        IDC_RATE = 1055,
        IDC_TRIGGER_DEFAULT = 1056,
        IDC_ANALOG_OUTPUT = 1057,
        IDC_RATE_LABEL = 1058,
        IDC_SECONDS = 1062,
        IDC_NOISE_LABEL = 1063,
        IDC_WAVELENGTH_LABEL = 1104,
        IDC_AVERAGING_LABEL = 1117,
        IDC_OFFSET_UNIT = 1118,
        IDC_ENHANCED_FILTERING = 1182,
    };

    explicit CTabSetMeasure(QWidget* parent = nullptr);
    ~CTabSetMeasure() override;

    QScrollBar* VerticalBar() const { return m_scroll.VerticalBar(); }
    QScrollBar* HorizontalBar() const { return m_scroll.HorizontalBar(); }
    QWidget* Body() const { return m_pBody; }
    // Size of the page's template: below it the page scrolls.
    QSize TemplateSize() const { return m_scroll.TemplateSize(); }

    // Reloads every control from the current channel.
    void RefreshFromChannel();
    // Sends what was typed into a field and not yet confirmed, to the monitor
    // the page shows (before the window selects another).
    void CommitTypedFields();
    // The idle update: enable rules, then the refresh on a settings read or
    // a change of the current channel.
    void OnIdleUpdate();
    // Enter: the checks of the edits, as when they lose the focus.
    void OnOK();
    // WM_REFRESH_MEASURE_PANEL sent to the page (wParam, lParam not used).
    intptr_t OnRefreshMeasurePanel(uintptr_t wParam, intptr_t lParam);
    // Messages sent to the page; unknown numbers return 0.
    intptr_t SendMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    // A loaded settings snapshot decides the filtering again at the next refresh.
    void ClearFilteringInitialised() { m_bFilteringInit = false; }

    // Members shown by the controls.
    int Wavelength() const { return m_nWavelength; }
    int WavelengthMin() const { return m_nWavelengthMin; }
    int WavelengthMax() const { return m_nWavelengthMax; }
    int AveragingPeriod() const { return m_nAveragingPeriod; }
    bool EnhancedFilteringOn() const { return m_bEnhancedFiltering; }
    bool AutoRangeOn() const { return m_bAutoRange; }
    bool RangeListFilled() const { return m_bRangeListFilled; }

    // Enhanced filtering is offered for the channel's family, head, mode and version.
    static bool EnhancedFilteringAvailable(const CMonitorChannel& channel);
    // Window length of the application's filter for a family.
    static int SoftwareFilterLength(int family);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // The page is a child window: Escape and Enter never close it.
    void reject() override {}
    void accept() override {}

private:
    void CreateControls();
    void OnInitDialog();

    CMonitorChannel& Channel() const;
    CUserInterface& Ui() const;
    bool Connected() const;

    // Dialog data exchange: save reads the controls into the members (false
    // when an integer field does not hold an integer), else writes them.
    bool UpdateData(bool save);

    void FillModeList();
    void FillRangeList();
    void UpdateCorrectionTexts();
    void UpdateRateVisibility();
    void ApplyEnhancedFiltering();
    void UpdateEnableRules();
    void SelectEffectiveMode();

    // Edit checks (focus loss, Enter); false when a field did not hold a number.
    bool OnKillFocusWavelength();
    bool OnKillFocusAveragingPeriod();
    bool OnKillFocusMultiplier();
    bool OnKillFocusOffset();
    bool OnKillFocusTriggerLevel();
    bool OnKillFocusRate();
    void OnEditFocusLost(int id);
    // The check and command of an edited field; false when it holds no number.
    bool CommitField(int id);

    // Control actions.
    void OnRangeSelected(int index);
    void OnAutoRange();
    void OnModeSelected(int index);
    void OnAnticipation();
    void OnAttenuator();
    void OnEnhancedFiltering();
    void OnSspReady();
    void OnNoiseSuppression(int index);
    void OnMultiplierOn();
    void OnOffsetOn();
    void OnTriggerDefault();
    void OnExternalTrigger();
    void OnAnalogOutput();

    // Runs an exchange with the page's monitor on its worker (at once
    // without a window); then follows on this thread, while the page lives.
    void Exchange(ExchangeWork work, ExchangeThen then = {});
    void SendToFrame(uint32_t msg, uintptr_t wParam, intptr_t lParam);

    // Scrolling.

    QWidget* m_pBody = nullptr;
    CPageScroller m_scroll;
    QTimer* m_pIdleTimer = nullptr;

    // Members exchanged with the controls.
    int m_nWavelength = 1064;
    int m_nWavelengthMin = 1064;
    int m_nWavelengthMax = 1064;
    float m_fTriggerLevel = 2.0f;
    float m_fMultiplier = 1.0f;
    float m_fOffset = 0.0f;
    int m_nAveragingPeriod = 10;
    int m_nRate = 100;
    bool m_bMultiplierOn = false;
    bool m_bOffsetOn = false;
    bool m_bExternalTrigger = false;
    bool m_bAnticipation = false;
    bool m_bAttenuator = false;
    bool m_bAutoRange = false;
    bool m_bEnhancedFiltering = true;
    bool m_bFilteringInit = false;
    bool m_bRangeListFilled = false;
    int m_nLastChannel = 0;
    const CMonitorChannel* m_pLastChannel = nullptr;  // the monitor shown (the registry may change under an index)

    int m_nLastWidth = 0;
    int m_nLastHeight = 0;

    // An action or check is running (its waits may let events run): the
    // idle update and further checks hold back.
    int m_nBusy = 0;
    bool m_bFilling = false;
};
