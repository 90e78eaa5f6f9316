// Small pieces shared by the settings side bar's pages and panels.
#pragma once

#include <QMap>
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

class CColoredGroupBox;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QObject;
class QPushButton;

// The controls of a page or panel by their dialog ids. Each control is
// named "ctl<id>" when registered, which is how the tests find it; the
// builders make the controls every page makes alike and register them.
class CControlRegistry {
public:
    // The control of an id (nullptr for an unknown id, or one of another kind).
    QWidget* Control(int id) const { return m_controls.value(id, nullptr); }
    QLineEdit* Edit(int id) const;
    QComboBox* List(int id) const;
    QCheckBox* Check(int id) const;
    QPushButton* Button(int id) const;
    QLabel* Label(int id) const;
    CColoredGroupBox* Group(int id) const;
    // The id of a registered control; 0 for any other widget.
    int IdOf(const QWidget* widget) const { return m_controls.key(const_cast<QWidget*>(widget), 0); }

protected:
    void Register(int id, QWidget* widget);
    // A group box in the look's blues.
    CColoredGroupBox* AddGroup(int id, const QString& title, QWidget* parent);
    // A label; id -1 for one that is never looked up.
    QLabel* AddLabel(int id, const QString& text, QWidget* parent);
    // An edit of a fixed width; digitsOnly takes digits alone. watcher sees
    // its events (focus loss, keys) through an event filter.
    QLineEdit* AddEdit(int id, QWidget* parent, bool digitsOnly, int width, QObject* watcher);
    QCheckBox* AddCheck(int id, const QString& text, QWidget* parent);
    // A push button that Enter never presses.
    QPushButton* AddButton(int id, const QString& text, QWidget* parent);

private:
    QMap<int, QWidget*> m_controls;
};
