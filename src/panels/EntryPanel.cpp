#include "panels/EntryPanel.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "display/ChannelSelection.h"
#include "monitor/MonitorChannel.h"
#include "platform/UserInterface.h"
#include "widgets/LookColors.h"
#include "widgets/XGroupBox.h"

CEntryPanel::CEntryPanel(QWidget* parent) : CColoredDialog(parent, Qt::Widget) {
    // A panel lives inside its page, never as a window of its own.
    if (parent) setWindowFlags(Qt::Widget);
    setFont(QFont("MS Sans Serif", 10));
}

CMonitorChannel& CEntryPanel::Channel() const { return ShownChannel(); }

CUserInterface& CEntryPanel::Ui() const {
    CMonitorChannel& ch = Channel();
    return ch.m_pUi ? *ch.m_pUi : DefaultUserInterface();
}

QGridLayout* CEntryPanel::AddPanelGroup(int id, const QString& title) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 0, 8, 8);
    outer->addWidget(AddGroup(id, title, this));
    auto* g = new QGridLayout(Group(id));
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(6);
    return g;
}

void CEntryPanel::ApplyColors() {
    SetBackgroundColor(LookPanelBackground());
    SetStaticTextColor(LookStaticText());
}

void CEntryPanel::Refuse(QLineEdit* edit, const std::string& message) {
    Ui().MessageBox(message);
    if (!edit || m_bClosing) return;
    if (edit->hasFocus()) {
        edit->selectAll();
        return;
    }
    // The focus goes back once the change of focus that ran the check has
    // ended: taken back in the middle of it, it would leave again at once.
    QPointer<QLineEdit> field(edit);
    QTimer::singleShot(0, this, [this, field] {
        if (!field || m_bClosing) return;
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    });
}

bool CEntryPanel::ReadInt(int id, const CIntLimits& limits, int& value) {
    QLineEdit* edit = Edit(id);
    bool ok = false;
    const long long read = edit->text().trimmed().toLongLong(&ok);
    if (!ok) {
        Refuse(edit, "Enter an integer.");
        return false;
    }
    if (!limits.Contains(read)) {
        Refuse(edit, BetweenMessage(limits));
        return false;
    }
    value = static_cast<int>(read);
    return true;
}

bool CEntryPanel::ReadInt(int id, const CIntLimits& limits, std::atomic<int>& field) {
    int value = 0;
    if (!ReadInt(id, limits, value)) return false;
    field = value;
    return true;
}

bool CEntryPanel::WriteInt(int id, const CIntLimits& limits, int value) {
    Edit(id)->setText(QString::number(value));
    if (limits.Contains(value)) return true;
    Ui().MessageBox(BetweenMessage(limits));
    return false;
}

bool CEntryPanel::Commit() {
    if (m_nBusy || m_bClosing) return true;
    CPanelBusy busy(m_nBusy);
    if (!ReadControls()) return false;
    WriteControls();
    return true;
}

bool CEntryPanel::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit && IdOf(edit) != 0) {
        if (event->type() == QEvent::FocusOut) {
            // Tab has already read the controls; a focus taken away by a
            // message box, a popup or a check sending it back reads nothing.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (!m_nBusy && !m_bClosing && reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason &&
                reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                Commit();
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                Commit();
                return true;
            }
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                // A refused value keeps the focus: the Tab key is dropped.
                if (!Commit()) return true;
            }
        }
    }
    return CColoredDialog::eventFilter(watched, event);
}

void CEntryPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Commit();
        return;
    }
    if (event->key() == Qt::Key_Escape) return;
    CColoredDialog::keyPressEvent(event);
}

void CEntryPanel::mousePressEvent(QMouseEvent* event) {
    // A click on the background takes the focus: a focused edit runs its check.
    setFocus(Qt::MouseFocusReason);
    CColoredDialog::mousePressEvent(event);
}
