// Small pieces shared by the settings side bar's pages and panels.
#pragma once

#include <QPixmap>
#include <QSize>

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

class QScrollBar;
class QString;
class QWheelEvent;
class QWidget;

// The scrolling of a settings page: a content widget laid out at its
// template size inside the page, moved by a vertical and a horizontal
// scroll bar along the page's right and bottom edges.
class CPageScroller {
public:
    // Makes the page's two scroll bars (named prefix + "VScroll" and
    // prefix + "HScroll") over its content widget. The bars stay visible;
    // without a range they are disabled.
    void Create(QWidget* page, QWidget* body, const QString& prefix);

    QScrollBar* VerticalBar() const { return m_pVBar; }
    QScrollBar* HorizontalBar() const { return m_pHBar; }
    QSize TemplateSize() const { return m_templateSize; }
    void SetTemplateSize(QSize size) { m_templateSize = size; }

    // The room the page leaves its content beside the bars.
    QSize Room() const;
    // Places the bars along the page's edges and gives them the part of the
    // template that does not fit the room; a position beyond a new range
    // comes back inside it.
    void UpdateRanges();
    // Brings the content back to the top left corner.
    void Rewind();
    // Puts the content at the bars' positions, never smaller than the room.
    void LayoutBody();
    // Moves the content up or down by delta pixels within the range.
    void ScrollVertical(int delta);
    // Fifteen line steps per turn of the wheel, whatever its size.
    void Wheel(QWheelEvent* event);

private:
    QWidget* m_pPage = nullptr;
    QWidget* m_pBody = nullptr;
    QScrollBar* m_pVBar = nullptr;
    QScrollBar* m_pHBar = nullptr;
    QSize m_templateSize;
    int m_nVScrollPos = 0;
    int m_nHScrollPos = 0;
};
