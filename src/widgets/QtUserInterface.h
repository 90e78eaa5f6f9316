// The user interface the core talks to, built with Qt: message boxes with
// the system's fixed texts, the wait dialog, and the number dialogs. Calls
// from worker threads are carried out on the user-interface thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>

#include "platform/UserInterface.h"

#include "widgets/WaitDialog.h"
class QWidget;

class CQtUserInterface : public QObject, public CUserInterface {
    Q_OBJECT
public:
    explicit CQtUserInterface(QObject* parent = nullptr);
    ~CQtUserInterface() override;

    // The window the dialogs belong to (the main frame).
    void SetMainWindow(QWidget* window) { m_pMainWindow = window; }
    // Quiet: message boxes are recorded but not shown (tests, scripted runs).
    void SetQuiet(bool quiet) { m_bQuiet = quiet; }
    QStringList Messages() const;
    CWaitDialog* WaitDialog() const { return m_pWait; }
    // The wait dialog of an exchange that takes long without one of its own
    // ("Please wait...", no Cancel); EndBusyWait closes only that one.
    void BeginBusyWait();
    void EndBusyWait();

    void MessageBox(const std::string& text) override;
    void WaitBegin(const std::string& title, const std::string& text) override;
    void WaitSetText(const std::string& text) override;
    void WaitSetProgress(int percent) override;
    bool WaitCancelled() override;
    void WaitEnd() override;
    void PumpMessages() override;
    bool AskNumber(const std::string& title, float& value) override;
    bool AskAnalogOut(float& maxMeasurement, float& maxVoltage) override;
    bool AskBeamDiameter(float& diameter, bool irradiance) override;

private:
    // Closes the wait dialog, if any.
    void DropWaitDialog();
    void RunOnUi(const std::function<void()>& fn);

    QPointer<QWidget> m_pMainWindow;
    QPointer<CWaitDialog> m_pWait;
    std::atomic<bool> m_bContinue{true};
    std::atomic<bool> m_bCancelOffered{false};  // a worker asked: Cancel was enabled
    bool m_bBusyWait = false;  // the wait dialog is the one of BeginBusyWait
    std::atomic<bool> m_bQuiet{false};
    mutable std::mutex m_lock;
    QStringList m_messages;
};
