// A ribbon-like command bar: the application button with its menu, one
// category with captioned panels of large buttons, and drop-down items under
// some buttons. Every button and item carries its command number; a click
// emits CommandTriggered with it.
#pragma once

#include <QPalette>
#include <QStringList>
#include <QToolButton>
#include <QWidget>
#include <map>
#include <vector>

class QGridLayout;
class QHBoxLayout;
class QMenu;
class QLabel;

class CRibbonButton : public QToolButton {
    Q_OBJECT
public:
    CRibbonButton(int id, const QString& caption, int largeImage, QWidget* parent);
    int Id() const { return m_nId; }
    int LargeImage() const { return m_nLargeImage; }
    void SetLargeImage(int index);
    // The exact caption; the button shows it with tabs widened to blanks.
    QString Caption() const { return m_strCaption; }
    void SetCaption(const QString& caption);
    QMenu* DropDown();
    // Small icon (16 pixels) with the caption beside it, or the icon alone.
    void SetSmall(bool small, bool iconOnly);
    // Enables the button's own command. A button with a drop-down stays
    // usable for its menu (whose items have states of their own) and shows
    // its command greyed.
    void SetCommandEnabled(bool enabled);
    bool CommandEnabled() const { return m_bCommandEnabled; }

private:
    void UpdateLook();

    int m_nId;
    int m_nLargeImage = -1;
    QString m_strCaption;
    QMenu* m_pMenu = nullptr;
    bool m_bCommandEnabled = true;
    QPalette m_normalPalette;
};

class CRibbonBar : public QWidget {
    Q_OBJECT
public:
    explicit CRibbonBar(QWidget* parent = nullptr);

    QToolButton* ApplicationButton() const { return m_pAppButton; }
    QAction* AddApplicationItem(int id, const QString& text);
    // The recent-file list of the application menu: a titled section with
    // one entry per file, widthPx wide.
    void SetRecentFileList(const QString& title, const QStringList& files, int widthPx);
    QStringList RecentFiles() const { return m_recentFiles; }
    QString RecentFileTitle() const { return m_strRecentTitle; }
    QMenu* ApplicationMenu() const { return m_pAppMenu; }
    QString CategoryName() const;
    void SetCategoryName(const QString& name);

    int AddPanel(const QString& caption);
    QString PanelCaption(int panel) const;
    int PanelCount() const { return static_cast<int>(m_panels.size()); }
    // Buttons of a panel, left to right.
    std::vector<CRibbonButton*> PanelButtons(int panel) const;
    CRibbonButton* AddButton(int panel, int id, const QString& caption, int largeImage);
    QAction* AddSubItem(int buttonId, int id, const QString& caption);

    CRibbonButton* FindButton(int id) const;
    QAction* FindSubItem(int id) const;  // drop-down and application items

    // Runs a command as a click would.
    void Trigger(int id) { emit CommandTriggered(id); }

    // How the buttons are shown when the bar narrows, as a ribbon does:
    // large icons with captions under them, small icons with captions beside
    // them stacked three high, then small icons alone (captions as tooltips).
    enum Size { SIZE_LARGE, SIZE_SMALL, SIZE_ICONS };
    Size ButtonSize() const { return m_nSize; }

signals:
    void CommandTriggered(int id);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ApplySize(Size size);
    // The width the panels need at a size.
    int PanelsWidth(Size size);

    struct Panel {
        QString caption;
        QWidget* frame;
        QGridLayout* buttons;
        std::vector<CRibbonButton*> members;
    };
    QToolButton* m_pAppButton;
    QMenu* m_pAppMenu;
    QLabel* m_pCategory;
    QHBoxLayout* m_pPanelRow;
    std::vector<Panel> m_panels;
    std::map<int, CRibbonButton*> m_buttons;
    std::map<int, QAction*> m_items;
    Size m_nSize = SIZE_LARGE;
    QString m_strRecentTitle;
    QStringList m_recentFiles;
    std::vector<QAction*> m_recentActions;
    bool m_bSizing = false;
};
