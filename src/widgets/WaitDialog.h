// The modeless wait dialog shown during long operations (connecting, zeroing
// all ranges): a centred text, a progress bar 0..100 and "Cancel", which
// clears the caller's continue flag.
#pragma once

#include <QPointer>
#include <atomic>
#include <functional>

#include "widgets/ColoredDialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

class CWaitDialog : public CColoredDialog {
    Q_OBJECT
public:
    // The dialog is a window of its own; mainWindow is disabled while it shows.
    CWaitDialog(std::atomic<bool>* pContinue, QWidget* mainWindow = nullptr);
    ~CWaitDialog() override;

    void SetText(const QString& text);
    QString Text() const;
    void SetProgress(int percent);
    int Progress() const;
    QPushButton* CancelButton() const { return m_pCancel; }
    // Cancel is offered only to callers that look at the continue flag.
    void SetCancellable(bool cancellable);

    void OnCancel();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void EnableMainWindow(bool enable);

    std::atomic<bool>* m_pContinue;
    QPointer<QWidget> m_pMain;  // may go before the dialog
    QLabel* m_pText;
    QProgressBar* m_pProgress;
    QPushButton* m_pCancel;
};

// Lets pending events run between the steps of a wait loop and runs the idle
// work (the ribbon's state update). Returns false once the application is
// quitting, true otherwise.
bool PumpWaitMessages();
// The idle work run by PumpWaitMessages (set by the main frame).
void SetIdleHandler(std::function<void()> handler);
// Marks the application as quitting (the frame closes), or not (a new frame).
void RequestApplicationQuit(bool quit = true);
bool ApplicationQuitRequested();
