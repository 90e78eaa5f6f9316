// The "Display" settings page: the Real Time display's font size and extra
// digits on top, and below them the settings of the display tab that is
// active in the display bar (Scope, Needle, Averaging, Histogram or the
// statistics settings). The page follows the active display tab, the current
// channel and its effective mode every 100 ms and rebuilds its sub-panel when
// one of them changes. Every setting takes effect on the displays at once.
#pragma once

#include <QLabel>
#include <QMap>
#include <QSize>
#include <functional>

#include "panels/PanelSupport.h"
#include "widgets/ColoredDialog.h"

class CColoredGroupBox;
class CMonitorChannel;
class CUserInterface;
class QCheckBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTimer;
class QVBoxLayout;

// A picture that reports clicks; its image is one of the page's image
// resources, drawn at run time.
class CImageButton : public QLabel {
    Q_OBJECT
public:
    explicit CImageButton(int image, QWidget* parent = nullptr);
    int Image() const { return m_nImage; }
    void SetImage(int image);

    // The picture of an image resource: the font arrows (344..347) and the
    // digits choices (398..403).
    static QPixmap ImagePixmap(int image);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    int m_nImage;
};

// The base of the display sub-panels: one coloured group, controls by id,
// and the entry commit rule (Enter reads the controls and, when the checks
// pass, writes them back; Tab does the same and stays in the field when a
// check fails).
class CDisplaySubPanel : public CColoredDialog, public CControlRegistry {
    Q_OBJECT
public:
    CDisplaySubPanel(int templateId, QWidget* parent);

    int TemplateId() const { return m_nTemplate; }

    // Dialog data exchange: save reads the controls, else writes them; both
    // run the checks. False when a value was refused (its message shown).
    virtual bool UpdateData(bool save) = 0;
    // Reads the controls and, when they pass, writes them back.
    bool Commit();
    // An action or check of the sub-panel is running.
    bool Busy() const { return m_nBusy > 0; }
    // The sub-panel is about to go: its fields losing the focus read nothing.
    void Retire() { ++m_nBusy; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void reject() override {}
    void accept() override {}

    // The sub-panel's group with its grid.
    QGridLayout* CreateGroup(int id, const QString& title);
    // The sub-panels' edits: 90 pixels wide, their focus loss checked here.
    QLineEdit* AddEdit(int id, QWidget* parent, bool digitsOnly) {
        return CControlRegistry::AddEdit(id, parent, digitsOnly, 90, this);
    }
    // A check box that keeps its own size (a click beside it does not
    // toggle it) and whose events are watched here.
    QCheckBox* AddCheck(int id, const QString& text, QWidget* parent);
    // An edit's focus loss (to a widget that is not a popup): commit when
    // the sub-panel wants it.
    virtual void OnEditFocusLost(int id, QWidget* newFocus);

    CMonitorChannel& Channel() const;
    CUserInterface& Ui() const;
    // Refuses an entry: the message, and the field takes the focus back.
    void Refuse(const std::string& message, QLineEdit* field);
    // The integer or number in an edit; false (and "Enter an integer." or
    // "Enter a number." shown) when it holds none.
    bool ReadInteger(QLineEdit* edit, int& value);
    bool ReadNumber(QLineEdit* edit, float& value);
    // The displays show the change at once.
    void RepaintDisplays();

    int m_nBusy = 0;

private:
    int m_nTemplate;
};

// Scope settings (template 359): the X-axis length (seconds, or pulses in
// the plain energy mode), automatic Y or its limits, the statistics lines.
class CTabSettingScope : public CDisplaySubPanel {
    Q_OBJECT
public:
    enum { IDD = 359 };
    enum {
        IDC_AUTO_Y = 1005,
        IDC_Y_MIN = 1008,
        IDC_Y_MAX = 1009,
        IDC_Y_MIN_LABEL = 1010,
        IDC_Y_MAX_LABEL = 1011,
        IDC_Y_MAX_UNIT = 1012,
        IDC_Y_MIN_UNIT = 1013,
        IDC_X_UNIT = 1059,
        IDC_X_LABEL = 1107,
        IDC_Y_LABEL = 1108,
        IDC_STATS_LABEL = 1112,
        IDC_DISPLAY_STATS = 1113,
        IDC_X_LENGTH = 1124,
        IDC_GROUP = 1137,
    };
    CTabSettingScope(int xLength, bool displayStats, QWidget* parent = nullptr);

    bool UpdateData(bool save) override;
    int XLength() const { return m_nXLength; }
    bool DisplayStats() const { return m_bDisplayStats; }
    // Enable and show the Y controls and the unit labels from the channel.
    void UpdateYControls();

protected:
    void OnEditFocusLost(int id, QWidget* newFocus) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void OnAuto();
    void OnDisplayStats();

    int m_nXLength;
    bool m_bDisplayStats;
    QTimer* m_pTimer = nullptr;
};

// Needle settings (template 360): the minimum and maximum markers.
class CTabSettingNeedle : public CDisplaySubPanel {
    Q_OBJECT
public:
    enum { IDD = 360 };
    enum {
        IDC_MIN_LABEL = 1107,
        IDC_MAX_LABEL = 1108,
        IDC_SHOW_MAXIMUM = 1114,
        IDC_SHOW_MINIMUM = 1123,
        IDC_GROUP = 1135,
    };
    CTabSettingNeedle(bool showMinimum, bool showMaximum, QWidget* parent = nullptr);

    bool UpdateData(bool save) override;
    bool ShowMinimum() const { return m_bShowMinimum; }
    bool ShowMaximum() const { return m_bShowMaximum; }

private:
    void OnShowMinimum();
    void OnShowMaximum();

    bool m_bShowMinimum;
    bool m_bShowMaximum;
};

// Averaging settings (template 361): the averaging period in seconds.
class CTabSettingAveraging : public CDisplaySubPanel {
    Q_OBJECT
public:
    enum { IDD = 361 };
    enum { IDC_GROUP = 1132, IDC_PERIOD = 1141, IDC_PERIOD_LABEL = 1159 };
    CTabSettingAveraging(int period, QWidget* parent = nullptr);

    bool UpdateData(bool save) override;
    int Period() const { return m_nPeriod; }

protected:
    void OnEditFocusLost(int id, QWidget* newFocus) override;

private:
    int m_nPeriod;
};

// Histogram settings (template 362): bars and period (values kept).
class CTabSettingsHistogram : public CDisplaySubPanel {
    Q_OBJECT
public:
    enum { IDD = 362 };
    enum { IDC_GROUP = 1140, IDC_BARS_LABEL = 1160, IDC_PERIOD_LABEL = 1161, IDC_BARS = 1162, IDC_PERIOD = 1163 };
    CTabSettingsHistogram(int bars, int period, QWidget* parent = nullptr);

    bool UpdateData(bool save) override;
    int Bars() const { return m_nBars; }
    int Period() const { return m_nPeriod; }

private:
    int m_nBars;
    int m_nPeriod;
};

class CTabSetDisplayRealTime : public CColoredDialog, public CControlRegistry {
    Q_OBJECT
public:
    enum { IDD = 356 };
    enum {
        IDC_DIGITS_1 = 1040,
        IDC_FONT_UP = 1041,
        IDC_DIGITS_DEFAULT = 1095,
        IDC_FONT_DEFAULT = 1096,
        IDC_DIGITS_2 = 1100,
        IDC_DIGITS_3 = 1101,
        IDC_DIGITS_GROUP = 1102,
        IDC_FONT_DOWN = 1103,
        IDC_FONT_GROUP = 1104,
    };
    // Images of the buttons.
    enum {
        IMG_ARROW_DOWN = 344,
        IMG_ARROW_DOWN_PRESSED = 345,
        IMG_ARROW_UP = 346,
        IMG_ARROW_UP_PRESSED = 347,
        IMG_DIGITS_3_CHOSEN = 398,
        IMG_DIGITS_1 = 399,
        IMG_DIGITS_2 = 400,
        IMG_DIGITS_3 = 401,
        IMG_DIGITS_1_CHOSEN = 402,
        IMG_DIGITS_2_CHOSEN = 403,
    };

    explicit CTabSetDisplayRealTime(QWidget* parent = nullptr);
    ~CTabSetDisplayRealTime() override;

    CImageButton* ImageButton(int id) const;
    QScrollBar* VerticalBar() const { return m_scroll.VerticalBar(); }
    QScrollBar* HorizontalBar() const { return m_scroll.HorizontalBar(); }
    QWidget* Body() const { return m_pBody; }
    // Size of the page's content (the two groups and the sub-panel): below
    // it the page scrolls.
    QSize TemplateSize() const { return m_scroll.TemplateSize(); }

    // The sub-panel shown, nullptr when none.
    QWidget* SubPanel() const { return m_pSubPanel; }
    // Rebuilds the sub-panel when the display kind, the current channel or
    // its effective mode changed (force: in any case).
    void UpdateDisplaySubPanel(bool force = false);
    // The digits choice's look: the chosen button (1..3) shows its chosen
    // image, the others their normal one; 0 leaves all normal.
    void ShowDigitsChoice(int choice);
    int DigitsChoiceShown() const { return m_nDigitsShown; }
    // After a settings snapshot was loaded: the loaded values are shown.
    void OnSnapshotLoaded();
    // Reads the sub-panel's controls (a click on the page); false when one
    // was refused.
    bool CommitSubPanel();

    // The page's 100 ms timer tick.
    void OnTimer();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override {}
    void accept() override {}

private:
    void CreateControls();
    void OnFontUp();
    void OnFontDown();
    void OnFontDefault();
    void OnDigits(int choice);
    void RepaintDisplays();

    // Scrolling.
    void UpdateScrollRanges();

    QWidget* m_pBody = nullptr;
    QVBoxLayout* m_pColumn = nullptr;
    CPageScroller m_scroll;
    QTimer* m_pTimer = nullptr;
    QWidget* m_pSubPanel = nullptr;

    int m_nDigitsShown = 0;
    int m_nLastDisplayKind = 0;
    int m_nLastChannel = 0;
    int m_nLastMode = 9;
    int m_nPressedCountdown = 0;

};
