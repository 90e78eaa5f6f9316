// Small pieces shared by the settings side bar's pages and panels.
#pragma once

#include <QPixmap>

// Holds a page's or panel's busy mark while an action runs.
class CPanelBusy {
public:
    explicit CPanelBusy(int& count) : m_count(count) { ++m_count; }
    ~CPanelBusy() { --m_count; }
    CPanelBusy(const CPanelBusy&) = delete;
    CPanelBusy& operator=(const CPanelBusy&) = delete;

private:
    int& m_count;
};

// The information sign beside the pages' hints and explanations.
QPixmap PanelInformationSign();
