// The common ground of the acquisition and statistics panels: controls
// looked up by id, the group boxes in the look of the side bar, integer
// fields with their checks, and the entry commit (Enter, Tab, an edit losing
// the focus or a click on the panel reads the controls and, when the checks
// pass, writes the values back).
#pragma once

#include <QMap>
#include <QString>
#include <atomic>

#include "monitor/SettingLimits.h"
#include "panels/PanelSupport.h"
#include "widgets/ColoredDialog.h"

class CColoredGroupBox;
class CMonitorChannel;
class CUserInterface;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

class CEntryPanel : public CColoredDialog, public CControlRegistry {
    Q_OBJECT
public:
    explicit CEntryPanel(QWidget* parent = nullptr);

    // Reads the controls into the channel with their checks. False when a
    // check failed: its message is shown, the focus is on the field and the
    // fields after it are not read.
    virtual bool ReadControls() = 0;
    // Writes the channel's values to the controls (with their checks).
    virtual bool WriteControls() = 0;
    // The entry commit: read, and when that passes write back.
    bool Commit();
    // The enable rules of the controls.
    virtual void UpdateEnableRules() {}

    // An action or a check is running (a message box may be open).
    bool Busy() const { return m_nBusy > 0; }
    // The panel is about to go: its edits no longer check on focus loss.
    void SetClosing() { m_bClosing = true; }

protected:
    CMonitorChannel& Channel() const;
    CUserInterface& Ui() const;

    // A sub-panel's one group box filling the panel; returns the group's grid.
    QGridLayout* AddPanelGroup(int id, const QString& title);
    // The panels' edits: 80 pixels wide, their focus loss checked here.
    QLineEdit* AddEdit(int id, QWidget* parent, bool digitsOnly = true) {
        return CControlRegistry::AddEdit(id, parent, digitsOnly, 80, this);
    }
    // Colours of the panel and its group boxes.
    void ApplyColors();

    // Reads an integer field: "Enter an integer." when it holds none, the
    // limits' message when it is outside them. On failure the focus goes
    // to the field and value is left as it was.
    bool ReadInt(int id, const CIntLimits& limits, int& value);
    // The same, storing the value in a field of the channel when it passes.
    bool ReadInt(int id, const CIntLimits& limits, std::atomic<int>& field);
    // Writes an integer field and checks it against its limits.
    bool WriteInt(int id, const CIntLimits& limits, int value);
    void Refuse(QLineEdit* edit, const std::string& message);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // A child panel: Escape and Enter never close it.
    void reject() override {}
    void accept() override {}

    int m_nBusy = 0;
    bool m_bClosing = false;
};

