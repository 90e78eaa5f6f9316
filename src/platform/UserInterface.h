// What the core asks of a user interface: plain message boxes, the modeless
// wait dialog with progress and cancel, and the small number dialogs that some
// monitor operations open. The desktop application implements it with Qt, the
// command-line tool prints to stderr, and tests record every call.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CUserInterface {
public:
    virtual ~CUserInterface() = default;

    // A plain OK message box with a fixed text.
    virtual void MessageBox(const std::string& text) = 0;

    // The modeless wait dialog.
    virtual void WaitBegin(const std::string& title, const std::string& text) = 0;
    virtual void WaitSetText(const std::string& text) = 0;
    virtual void WaitSetProgress(int percent) = 0;  // 0..100
    virtual bool WaitCancelled() = 0;                // the user ended the wait
    virtual void WaitEnd() = 0;
    // Lets pending window messages run (a no-op without a window system).
    virtual void PumpMessages() = 0;

    // The number dialog: title and a float value; false on Cancel.
    virtual bool AskNumber(const std::string& title, float& value) = 0;
    // "Set Analog Out": maximum measurement and maximum voltage; false on Cancel.
    virtual bool AskAnalogOut(float& maxMeasurement, float& maxVoltage) = 0;
    // "Fluence" (or "Irradiance" when irradiance is set): beam diameter in
    // cm; false when the dialog was closed without reading it.
    virtual bool AskBeamDiameter(float& diameter, bool irradiance) = 0;
    // The save-file dialog (title, filter text); false on Cancel or when the
    // interface has no dialog.
    virtual bool AskSaveFileName(const std::string& /*title*/, const std::string& /*filter*/,
                                 std::string& /*path*/) {
        return false;
    }
};

// Prints messages on stderr and answers every dialog with its current value.
class CConsoleUserInterface : public CUserInterface {
public:
    void MessageBox(const std::string& text) override;
    void WaitBegin(const std::string& title, const std::string& text) override;
    void WaitSetText(const std::string& text) override;
    void WaitSetProgress(int percent) override;
    bool WaitCancelled() override { return false; }
    void WaitEnd() override;
    void PumpMessages() override {}
    bool AskNumber(const std::string& title, float& value) override;
    bool AskAnalogOut(float& maxMeasurement, float& maxVoltage) override;
    bool AskBeamDiameter(float& diameter, bool irradiance) override;

private:
    int m_nLastProgress = -1;
};

// Records every call; dialogs answer from the fields below. Thread-safe.
class CRecordingUserInterface : public CUserInterface {
public:
    struct Call {
        std::string kind;  // "message", "wait-begin", "wait-text", "wait-progress", "wait-end", "ask-number", ...
        std::string text;
    };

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
    bool AskSaveFileName(const std::string& title, const std::string& filter,
                         std::string& path) override;

    std::vector<Call> Calls() const;
    std::vector<std::string> Messages() const;  // texts of the message boxes, in order
    void Clear();

    // Answers of the dialogs (accept = false answers Cancel).
    bool m_bAccept = true;
    float m_fNumber = 0.0f;
    float m_fMaxMeasurement = 2.0f;
    float m_fMaxVoltage = 2.0f;
    float m_fBeamDiameter = 1.0f;
    std::string m_strFileName;  // answer of the save-file dialog (empty: Cancel)
    // The wait dialog reports cancel after this many progress updates (-1: never).
    int m_nCancelAfterProgress = -1;

private:
    void Add(const std::string& kind, const std::string& text);
    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
    int m_nProgressCount = 0;
};

// The process-wide user interface (a console one until something else is set).
CUserInterface& DefaultUserInterface();
void SetDefaultUserInterface(CUserInterface* ui);
