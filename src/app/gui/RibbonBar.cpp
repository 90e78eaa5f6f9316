/*
 * Lays out a ribbon of captioned button panels and funnels its commands into one signal,
 * CommandTriggered. Panels are added first, then buttons into a panel by its index, then drop-down
 * items under a button by that button's id. Buttons and menu actions are also kept in two maps by
 * id for later lookup. On each resize the bar measures its panels at decreasing button sizes and
 * lays the buttons out at the first size that fits.
 */
#include "app/gui/RibbonBar.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include "widgets/Images.h"

CRibbonButton::CRibbonButton(int id, const QString& caption, int largeImage, QWidget* parent)
    : QToolButton(parent), m_nId(id) {
    setObjectName(QString("ribbon%1").arg(id));
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(32, 32));
    setAutoRaise(true);
    setMinimumWidth(56);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // Saved before any greying, so that UpdateLook can restore the enabled colours and derive the
    // greyed ones from an unchanged base.
    m_normalPalette = palette();
    SetCaption(caption);
    SetLargeImage(largeImage);
}

// iconOnly takes precedence for the style, while small decides the icon size and the size limits.
// The minimum width of 56 has to go for small buttons, or they could not shrink below a large one.
void CRibbonButton::SetSmall(bool small, bool iconOnly) {
    setIconSize(small ? QSize(16, 16) : QSize(32, 32));
    setToolButtonStyle(iconOnly ? Qt::ToolButtonIconOnly
                                : (small ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextUnderIcon));
    setMinimumWidth(small ? 0 : 56);
    setSizePolicy(QSizePolicy::Preferred, small ? QSizePolicy::Preferred : QSizePolicy::Expanding);
}

void CRibbonButton::SetLargeImage(int index) {
    if (index == m_nLargeImage) return;
    m_nLargeImage = index;
    UpdateLook();
}

void CRibbonButton::UpdateLook() {
    QPixmap image = RibbonLargeImage(m_nLargeImage);
    if (!m_bCommandEnabled && m_pMenu) {
        // Greyed like a disabled button, while the menu arrow stays live.
        image = QIcon(image).pixmap(image.size(), QIcon::Disabled);
        QPalette pal = m_normalPalette;
        pal.setColor(QPalette::ButtonText, pal.color(QPalette::Disabled, QPalette::ButtonText));
        setPalette(pal);
    } else {
        setPalette(m_normalPalette);
    }
    setIcon(QIcon(image));
}

// Without a menu the widget itself is enabled or disabled. With a menu the widget stays enabled so
// that its arrow still opens; the state then lives only in m_bCommandEnabled, which UpdateLook
// draws and the click handler in AddButton checks.
void CRibbonButton::SetCommandEnabled(bool enabled) {
    if (!m_pMenu) {
        m_bCommandEnabled = enabled;
        setEnabled(enabled);
        return;
    }
    if (enabled == m_bCommandEnabled) return;
    m_bCommandEnabled = enabled;
    setEnabled(true);
    UpdateLook();
}

void CRibbonButton::SetCaption(const QString& caption) {
    if (caption == m_strCaption) return;
    m_strCaption = caption;
    QString shown = caption;
    shown.replace('\t', "  ");
    setText(shown);
    setToolTip(shown);
}

// The menu is created on the first call, which also turns the button into a split one: the arrow
// opens the menu, and a click on the rest still runs the button's own command. Calling this just
// to look therefore changes the button.
QMenu* CRibbonButton::DropDown() {
    if (!m_pMenu) {
        m_pMenu = new QMenu(this);
        setMenu(m_pMenu);
        setPopupMode(QToolButton::MenuButtonPopup);
    }
    return m_pMenu;
}

CRibbonBar::CRibbonBar(QWidget* parent) : QWidget(parent) {
    setObjectName("ribbonBar");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(223, 229, 237));
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setSpacing(0);

    // Top row: the application button and the category tab.
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    m_pAppButton = new QToolButton(this);
    m_pAppButton->setObjectName("applicationButton");
    m_pAppButton->setIcon(QIcon(ApplicationButtonImage(36)));
    m_pAppButton->setIconSize(QSize(36, 36));
    m_pAppButton->setAutoRaise(true);
    m_pAppButton->setPopupMode(QToolButton::InstantPopup);
    m_pAppButton->setStyleSheet("QToolButton::menu-indicator { image: none; }");
    m_pAppMenu = new QMenu(m_pAppButton);
    m_pAppButton->setMenu(m_pAppMenu);
    top->addWidget(m_pAppButton);
    m_pCategory = new QLabel("PC-Kestrava", this);
    m_pCategory->setObjectName("ribbonCategory");
    m_pCategory->setStyleSheet(
        "QLabel { background: #f4f7fb; border: 1px solid #9fb1c8; border-bottom: none;"
        " border-top-left-radius: 4px; border-top-right-radius: 4px; padding: 3px 12px; }");
    top->addWidget(m_pCategory, 0, Qt::AlignBottom);
    top->addStretch();
    outer->addLayout(top);

    auto* body = new QFrame(this);
    body->setObjectName("ribbonBody");
    body->setStyleSheet("#ribbonBody { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                        " stop:0 #f4f7fb, stop:1 #dfe6ef); border: 1px solid #9fb1c8; }");
    m_pPanelRow = new QHBoxLayout(body);
    m_pPanelRow->setContentsMargins(4, 3, 4, 2);
    m_pPanelRow->setSpacing(4);
    // This stretch must stay the last item of the row: it pushes the panels to the left, and
    // AddPanel inserts in front of it.
    m_pPanelRow->addStretch();
    outer->addWidget(body);
}

QAction* CRibbonBar::AddApplicationItem(int id, const QString& text) {
    QAction* action = m_pAppMenu->addAction(text);
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { emit CommandTriggered(id); });
    // Shares the map with the items of AddSubItem, so ids should be unique across both; a repeated
    // id makes FindSubItem return the later action.
    m_items[id] = action;
    return action;
}

void CRibbonBar::SetRecentFileList(const QString& title, const QStringList& files, int widthPx) {
    // Replaces the previous list as a whole. The section title is an action too and is kept in
    // m_recentActions with the files, so it goes away with them; the menu's other items are
    // untouched.
    for (QAction* action : m_recentActions) {
        m_pAppMenu->removeAction(action);
        delete action;
    }
    m_recentActions.clear();
    m_strRecentTitle = title;
    m_recentFiles = files;
    m_recentActions.push_back(m_pAppMenu->addSection(title));
    for (int i = 0; i < files.size(); ++i) {
        QAction* action = m_pAppMenu->addAction(QString("&%1 %2").arg(i + 1).arg(files[i]));
        action->setObjectName(QString("recentFile%1").arg(i + 1));
        m_recentActions.push_back(action);
    }
    m_pAppMenu->setMinimumWidth(widthPx);
}

QString CRibbonBar::CategoryName() const { return m_pCategory->text(); }
void CRibbonBar::SetCategoryName(const QString& name) { m_pCategory->setText(name); }

int CRibbonBar::AddPanel(const QString& caption) {
    auto* frame = new QFrame(this);
    // The name serves as the style sheet selector, which limits the border to this frame and
    // spares its children. A blank would split the selector, so "Data View" becomes
    // panel_Data_View.
    QString name = QString("panel_%1").arg(caption).replace(' ', '_');
    frame->setObjectName(name);
    frame->setStyleSheet(QString("#%1 { border-right: 1px solid #aebbd0; }").arg(name));
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(2, 0, 4, 0);
    col->setSpacing(1);
    auto* buttons = new QGridLayout;
    buttons->setSpacing(2);
    col->addLayout(buttons, 1);
    auto* label = new QLabel(caption, frame);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet("QLabel { color: #3b4f6b; font-size: 8pt; }");
    col->addWidget(label);
    // Index count - 1 is the place just before the trailing stretch, so panels appear in the order
    // they are added.
    m_pPanelRow->insertWidget(m_pPanelRow->count() - 1, frame);
    m_panels.push_back({caption, frame, buttons, {}});
    return static_cast<int>(m_panels.size()) - 1;
}

QString CRibbonBar::PanelCaption(int panel) const {
    return panel >= 0 && panel < PanelCount() ? m_panels[panel].caption : QString();
}

std::vector<CRibbonButton*> CRibbonBar::PanelButtons(int panel) const {
    return panel >= 0 && panel < PanelCount() ? m_panels[panel].members : std::vector<CRibbonButton*>{};
}

CRibbonButton* CRibbonBar::AddButton(int panel, int id, const QString& caption, int largeImage) {
    // An invalid panel index throws std::out_of_range here, whereas PanelCaption and PanelButtons
    // answer it with an empty result.
    Panel& p = m_panels.at(panel);
    auto* button = new CRibbonButton(id, caption, largeImage, p.frame);
    p.members.push_back(button);
    // Placed as for SIZE_LARGE, in one row; ApplySize moves the button to its final cell at the
    // next resize.
    p.buttons->addWidget(button, 0, static_cast<int>(p.members.size()) - 1);
    m_buttons[id] = button;
    connect(button, &QToolButton::clicked, this, [this, id, button] {
        // A greyed button with a menu still emits clicked, so the command state has to be checked
        // here.
        if (button->CommandEnabled()) emit CommandTriggered(id);
    });
    return button;
}

QAction* CRibbonBar::AddSubItem(int buttonId, int id, const QString& caption) {
    CRibbonButton* button = FindButton(buttonId);
    if (!button) return nullptr;
    QAction* action = button->DropDown()->addAction(caption);
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { emit CommandTriggered(id); });
    m_items[id] = action;
    return action;
}

CRibbonButton* CRibbonBar::FindButton(int id) const {
    auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second;
}

QAction* CRibbonBar::FindSubItem(int id) const {
    auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second;
}

// Measures by really switching the buttons to the given size, so they are left in that look;
// resizeEvent must follow with ApplySize to settle them.
int CRibbonBar::PanelsWidth(Size size) {
    int width = 0;
    const int rows = size == SIZE_LARGE ? 1 : 3;
    for (const Panel& p : m_panels) {
        // Rounds up to whole columns: 7 buttons in 3 rows give (7 + 2) / 3 = 3 columns. Each
        // column is as wide as its widest button.
        std::vector<int> columns((p.members.size() + rows - 1) / rows, 0);
        for (size_t i = 0; i < p.members.size(); ++i) {
            CRibbonButton* b = p.members[i];
            b->SetSmall(size != SIZE_LARGE, size == SIZE_ICONS);
            columns[i / rows] = std::max(columns[i / rows], b->sizeHint().width());
        }
        int panel = 0;
        // Columns of 56 and 60 give 58 + 62 = 120. A wider caption would replace that sum; with
        // the 10 for margins and spacing the panel counts as 130.
        for (int w : columns) panel += w + 2;
        QLabel* caption = p.frame->findChild<QLabel*>();
        if (caption) panel = std::max(panel, caption->sizeHint().width());
        width += panel + 6 + 4;  // margins and spacing
    }
    return width + 8;
}

void CRibbonBar::ApplySize(Size size) {
    const int rows = size == SIZE_LARGE ? 1 : 3;
    for (Panel& p : m_panels) {
        // All buttons leave the grid before any is placed again, so none keeps a cell from the
        // previous size.
        for (CRibbonButton* b : p.members) p.buttons->removeWidget(b);
        for (size_t i = 0; i < p.members.size(); ++i) {
            CRibbonButton* b = p.members[i];
            b->SetSmall(size != SIZE_LARGE, size == SIZE_ICONS);
            const int n = static_cast<int>(i);
            // Fills column by column: with 3 rows the fifth button (n = 4) lands in row 1, column
            // 1. With 1 row the column is simply n.
            p.buttons->addWidget(b, n % rows, n / rows);
        }
    }
    m_nSize = size;
}

void CRibbonBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Restyling the buttons can change the layout and resize the bar again; the flag makes such a
    // nested call return instead of starting another round.
    if (m_bSizing) return;
    m_bSizing = true;
    // The fallback when neither larger size fits, taken without measuring, so the bar may still be
    // narrower than its panels need.
    Size size = SIZE_ICONS;
    for (Size s : {SIZE_LARGE, SIZE_SMALL}) {
        if (PanelsWidth(s) <= width()) {
            size = s;
            break;
        }
    }
    ApplySize(size);
    m_bSizing = false;
}
