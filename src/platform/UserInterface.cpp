/*
 * Provides a console and a recording user interface, and the process-wide choice between the
 * console one and whatever has been set. The console version prints to stderr and leaves dialog
 * values as they are. The recording version appends each call except PumpMessages and
 * WaitCancelled to a list under a mutex, and answers from its public fields. Progress updates are
 * also counted, which is what drives its simulated cancel.
 */
#include "platform/UserInterface.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {
CConsoleUserInterface g_consoleUi;
// Not owned: an interface set here must outlive its use, or be replaced first. Null selects the
// console one.
std::atomic<CUserInterface*> g_defaultUi{nullptr};
}  // namespace

void CConsoleUserInterface::MessageBox(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}
void CConsoleUserInterface::WaitBegin(const std::string& title, const std::string& text) {
    m_nLastProgress = -1;
    std::fprintf(stderr, "%s %s\n", title.c_str(), text.c_str());
}
void CConsoleUserInterface::WaitSetText(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }
void CConsoleUserInterface::WaitSetProgress(int percent) {
    // Shows progress once per ten percent: after 12, the values 13 to 19 are skipped and 20 is
    // printed.
    if (percent / 10 == m_nLastProgress / 10) return;
    m_nLastProgress = percent;
    if (isatty(STDERR_FILENO)) {
        // The carriage return overwrites the previous figure, which makes sense only on a
        // terminal, so redirected output gets none.
        std::fprintf(stderr, "\r%3d %%", percent);
    }
}
void CConsoleUserInterface::WaitEnd() {
    // Ends the line that the percentage left open; without a shown figure there is nothing to end.
    if (m_nLastProgress >= 0 && isatty(STDERR_FILENO)) std::fprintf(stderr, "\n");
    m_nLastProgress = -1;
}
// Returning true with the value untouched accepts what the caller passed in.
bool CConsoleUserInterface::AskNumber(const std::string&, float&) { return true; }
bool CConsoleUserInterface::AskAnalogOut(float&, float&) { return true; }
bool CConsoleUserInterface::AskBeamDiameter(float&, bool) { return true; }

// Takes the lock itself, so callers must not hold it; the mutex is not recursive.
void CRecordingUserInterface::Add(const std::string& kind, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back({kind, text});
}
void CRecordingUserInterface::MessageBox(const std::string& text) { Add("message", text); }
void CRecordingUserInterface::WaitBegin(const std::string& title, const std::string& text) {
    Add("wait-begin", title + "|" + text);
}
void CRecordingUserInterface::WaitSetText(const std::string& text) { Add("wait-text", text); }
void CRecordingUserInterface::WaitSetProgress(int percent) {
    Add("wait-progress", std::to_string(percent));
    // Locked only after Add has returned and released the mutex.
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_nProgressCount;
}
bool CRecordingUserInterface::WaitCancelled() {
    std::lock_guard<std::mutex> lock(m_lock);
    // With a limit of 3, the third update turns this true and it stays so until Clear; a limit of
    // 0 cancels before any progress.
    return m_nCancelAfterProgress >= 0 && m_nProgressCount >= m_nCancelAfterProgress;
}
void CRecordingUserInterface::WaitEnd() { Add("wait-end", ""); }
void CRecordingUserInterface::PumpMessages() {}
bool CRecordingUserInterface::AskNumber(const std::string& title, float& value) {
    Add("ask-number", title);
    // On Cancel the caller's value stays unchanged, as in the other dialogs here.
    if (m_bAccept) value = m_fNumber;
    return m_bAccept;
}
bool CRecordingUserInterface::AskAnalogOut(float& maxMeasurement, float& maxVoltage) {
    Add("ask-analog-out", "");
    if (m_bAccept) {
        maxMeasurement = m_fMaxMeasurement;
        maxVoltage = m_fMaxVoltage;
    }
    return m_bAccept;
}
bool CRecordingUserInterface::AskBeamDiameter(float& diameter, bool irradiance) {
    Add("ask-beam-diameter", irradiance ? "Irradiance" : "Fluence");
    if (m_bAccept) diameter = m_fBeamDiameter;
    return m_bAccept;
}
bool CRecordingUserInterface::AskSaveFileName(const std::string& title, const std::string&,
                                              std::string& path) {
    Add("ask-save-file", title);
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bAccept || m_strFileName.empty()) return false;
    path = m_strFileName;
    return true;
}
// Returns a copy, so the caller can walk the list while other threads go on recording.
std::vector<CRecordingUserInterface::Call> CRecordingUserInterface::Calls() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
}
std::vector<std::string> CRecordingUserInterface::Messages() const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::string> out;
    for (const auto& c : m_calls)
        if (c.kind == "message") out.push_back(c.text);
    return out;
}
void CRecordingUserInterface::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.clear();
    // The cancel countdown starts anew, while the configured answers are kept.
    m_nProgressCount = 0;
}

CUserInterface& DefaultUserInterface() {
    // Acquire pairs with the release store in SetDefaultUserInterface, so a thread that sees the
    // new pointer also sees the object as it was set up before the call.
    CUserInterface* ui = g_defaultUi.load(std::memory_order_acquire);
    return ui ? *ui : g_consoleUi;
}
void SetDefaultUserInterface(CUserInterface* ui) { g_defaultUi.store(ui, std::memory_order_release); }
