#include "widgets/QtUserInterface.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <cstdio>
#include <utility>

#include "widgets/NumberDialogs.h"
#include "widgets/UiWait.h"
#include "widgets/WaitDialog.h"

CQtUserInterface::CQtUserInterface(QObject* parent) : QObject(parent) {}

// The wait dialog is created without a Qt parent, so no parent deletes it and it must go here.
// Deleting a null pointer does nothing.
CQtUserInterface::~CQtUserInterface() { delete m_pWait; }

void CQtUserInterface::RunOnUi(const std::function<void()>& fn) {
    // On its own thread fn is called directly: a blocking queued call to the calling thread would
    // wait for itself and deadlock.
    if (QThread::currentThread() == thread()) {
        fn();
    } else {
        QMetaObject::invokeMethod(this, fn, Qt::BlockingQueuedConnection);
    }
}

QStringList CQtUserInterface::Messages() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_messages;
}

void CQtUserInterface::MessageBox(const std::string& text) {
    QString qtext = QString::fromStdString(text);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_messages.push_back(qtext);
    }
    if (m_bQuiet) {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        return;
    }
    RunOnUi([&] {
        // An exchange's message or question goes before its plain wait
        // dialog, which would otherwise cover it.
        EndBusyWait();
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), qtext, QMessageBox::Ok,
                        m_pMainWindow);
        box.exec();
    });
}

void CQtUserInterface::WaitBegin(const std::string& title, const std::string& text) {
    RunOnUi([&] {
        while (m_pWait) DropWaitDialog();
        m_bContinue = true;
        m_bCancelOffered = false;
        m_pWait = new CWaitDialog(&m_bContinue, m_pMainWindow);
        m_pWait->setWindowTitle(QString::fromStdString(title));
        m_pWait->SetText(QString::fromStdString(text));
        // Cancel works once the caller looks at the flag (WaitCancelled).
        m_pWait->SetCancellable(false);
        m_pWait->show();
        m_pWait->raise();
        WaitOnUiThread(0);
    });
}

void CQtUserInterface::BeginBusyWait() {
    if (m_pWait || !m_pMainWindow || !m_pMainWindow->isVisible()) return;
    m_bContinue = true;
    auto* dialog = new CWaitDialog(&m_bContinue, m_pMainWindow);
    // Whatever the focus change started while the dialog was being made has
    // no dialog of its own beside this one.
    while (m_pWait) DropWaitDialog();
    m_bBusyWait = true;
    m_pWait = dialog;
    m_pWait->setWindowTitle("Please wait...");
    m_pWait->SetText("Wait for me to do my stuff...");
    m_pWait->SetCancellable(false);
    m_pWait->show();
    m_pWait->raise();
}

void CQtUserInterface::EndBusyWait() {
    if (!m_bBusyWait) return;
    DropWaitDialog();
}

void CQtUserInterface::DropWaitDialog() {
    // The pointer is let go of before the dialog goes: enabling the main
    // window again hands the focus back, and a field that loses it then may
    // start an exchange whose own wait dialog must not be forgotten.
    m_bBusyWait = false;
    delete std::exchange(m_pWait, nullptr);
}

void CQtUserInterface::WaitSetText(const std::string& text) {
    RunOnUi([&] {
        if (m_pWait) m_pWait->SetText(QString::fromStdString(text));
    });
}

void CQtUserInterface::WaitSetProgress(int percent) {
    RunOnUi([&] {
        if (m_pWait) m_pWait->SetProgress(percent);
    });
}

bool CQtUserInterface::WaitCancelled() {
    // The caller looks at the flag: the dialog's Cancel works from now on.
    auto offer = [this] {
        if (m_pWait && !m_pWait->CancelButton()->isEnabled() && m_bContinue) m_pWait->SetCancellable(true);
    };
    if (IsUiThread()) offer();
    else if (!m_bCancelOffered.exchange(true)) QMetaObject::invokeMethod(this, offer, Qt::QueuedConnection);
    return !m_bContinue;
}

void CQtUserInterface::WaitEnd() {
    RunOnUi([&] { DropWaitDialog(); });
}

void CQtUserInterface::PumpMessages() {
    if (QThread::currentThread() == thread()) PumpWaitMessages();
}

bool CQtUserInterface::AskNumber(const std::string& title, float& value) {
    bool ok = false;
    RunOnUi([&] {
        EndBusyWait();
        CSelectNumber dlg(m_pMainWindow);
        dlg.SetTitle(QString::fromStdString(title));
        dlg.SetNumber(value);
        if (dlg.exec() == QDialog::Accepted) {
            value = dlg.Number();
            ok = true;
        }
    });
    return ok;
}

bool CQtUserInterface::AskAnalogOut(float& maxMeasurement, float& maxVoltage) {
    bool ok = false;
    RunOnUi([&] {
        EndBusyWait();
        CAnalogOutDuoboxDlg dlg(m_pMainWindow);
        dlg.SetValues(maxMeasurement, maxVoltage);
        if (dlg.exec() == QDialog::Accepted) {
            maxMeasurement = dlg.MaxMeasurement();
            maxVoltage = dlg.MaxVoltage();
            ok = true;
        }
    });
    return ok;
}

bool CQtUserInterface::AskBeamDiameter(float& diameter, bool irradiance) {
    bool ok = false;
    RunOnUi([&] {
        EndBusyWait();
        CFluence dlg(m_pMainWindow);
        dlg.SetIrradiance(irradiance);
        dlg.SetDiameter(diameter);
        if (dlg.exec() == QDialog::Accepted) {
            diameter = dlg.Diameter();
            ok = true;
        }
    });
    return ok;
}
