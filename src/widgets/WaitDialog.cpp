#include "widgets/WaitDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/UiWait.h"

namespace {
std::function<void()> g_idleHandler;
bool g_bQuitRequested = false;
}  // namespace

CWaitDialog::CWaitDialog(std::atomic<bool>* pContinue, QWidget* mainWindow)
    : CColoredDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_pContinue(pContinue),
      m_pMain(mainWindow) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setObjectName("waitDialog");
    setModal(false);
    setFixedSize(279, 157);  // 186 x 96 dialog units
    auto* layout = new QVBoxLayout(this);
    m_pText = new QLabel(this);
    m_pText->setAlignment(Qt::AlignCenter);
    m_pText->setWordWrap(true);
    m_pProgress = new QProgressBar(this);
    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(0);
    m_pProgress->setTextVisible(false);
    m_pCancel = new QPushButton("Cancel", this);
    layout->addWidget(m_pText, 1);
    layout->addWidget(m_pProgress);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_pCancel);
    row->addStretch();
    layout->addLayout(row);
    connect(m_pCancel, &QPushButton::clicked, this, &CWaitDialog::OnCancel);
    // The dialog itself stays enabled while the main window is disabled.
    EnableMainWindow(false);
    if (m_pMain) {
        QRect area = m_pMain->frameGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

CWaitDialog::~CWaitDialog() { EnableMainWindow(true); }

// The main window is disabled while the wait dialog is up; Cancel and the
// end of the wait enable it again.
void CWaitDialog::EnableMainWindow(bool enable) {
    if (m_pMain) m_pMain->setEnabled(enable);
}

void CWaitDialog::SetText(const QString& text) { m_pText->setText(text); }
QString CWaitDialog::Text() const { return m_pText->text(); }
void CWaitDialog::SetProgress(int percent) { m_pProgress->setValue(std::clamp(percent, 0, 100)); }
int CWaitDialog::Progress() const { return m_pProgress->value(); }
void CWaitDialog::SetCancellable(bool cancellable) { m_pCancel->setEnabled(cancellable); }

void CWaitDialog::OnCancel() {
    if (m_pContinue) *m_pContinue = false;
    EnableMainWindow(true);
    hide();
}

void CWaitDialog::reject() {
    if (m_pCancel->isEnabled()) OnCancel();
}

void CWaitDialog::closeEvent(QCloseEvent* event) {
    // Without a working Cancel the dialog stays until the operation ends.
    if (!m_pCancel->isEnabled()) {
        event->ignore();
        return;
    }
    OnCancel();
    event->accept();
}

bool PumpWaitMessages() {
    // Repaints and timers run; user input reaches only the wait dialog.
    WaitOnUiThread(0);
    if (g_bQuitRequested) return false;
    if (g_idleHandler) g_idleHandler();
    return true;
}

void SetIdleHandler(std::function<void()> handler) { g_idleHandler = std::move(handler); }
void RequestApplicationQuit(bool quit) { g_bQuitRequested = quit; }
bool ApplicationQuitRequested() { return g_bQuitRequested; }
