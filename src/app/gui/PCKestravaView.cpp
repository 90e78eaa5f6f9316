/*
 * Builds the settings pages inside a coloured tab control and keeps the tab colours in step with
 * the selection. The constructor creates the pages and paints the first tab light and the others
 * dark. From then on a tab change, by click or through SetActiveTab, arrives in
 * OnActiveTabChanged, which moves the light colour and records the new index. Right-clicks on a
 * page or on the view itself open the same menu.
 */
#include "app/gui/PCKestravaView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QVBoxLayout>

#include "app/gui/ColoredTabCtrl.h"
#include "panels/SettingsPages.h"
#include "widgets/Images.h"
#include "widgets/LookColors.h"

CPCKestravaView::CPCKestravaView(QWidget* parent) : QWidget(parent) {
    setObjectName("view");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pTabs = new CColoredTabCtrl(this);
    m_pTabs->setObjectName("settingsTabs");
    m_pTabs->setTabPosition(QTabWidget::North);
    layout->addWidget(m_pTabs);

    const char* captions[] = {"Measure", "Display", "Acquisition"};
    for (int i = 0; i < 3; ++i) {
        QWidget* page = CreateSettingsPage(i, m_pTabs);
        m_pTabs->addTab(page, QIcon(SettingsTabImage(i)), captions[i]);
        // Right-clicks anywhere on a page (its controls pass them up) open
        // the "Edit" menu, as on the tab strip.
        page->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(page, &QWidget::customContextMenuRequested, page,
                [page](const QPoint& pos) { ShowEditMenu(page, page->mapToGlobal(pos)); });
    }
    CColoredTabBar* bar = m_pTabs->ColoredTabBar();
    for (int i = 0; i < 3; ++i) bar->SetTabTextColor(i, LookTabText());
    bar->SetTabBkColor(0, LookLightBlue());
    for (int i = 1; i < 3; ++i) bar->SetTabBkColor(i, LookDarkBlue());
    bar->SetActiveTabBoldFont(true);
    bar->SetTabBorderSize(5);
    m_pTabs->setCurrentIndex(0);
    // Connected after setCurrentIndex(0), so the handler runs only for later changes; the colours
    // set above already match the initial m_nActiveTab of 0.
    connect(m_pTabs, &QTabWidget::currentChanged, this, &CPCKestravaView::OnActiveTabChanged);
    m_pTabs->update();
}

void CPCKestravaView::SetActiveTab(int index) { m_pTabs->setCurrentIndex(index); }

QWidget* CPCKestravaView::Page(int index) const { return m_pTabs->widget(index); }

void CPCKestravaView::OnActiveTabChanged(int index) {
    CColoredTabBar* bar = m_pTabs->ColoredTabBar();
    // The old tab is darkened before m_nActiveTab is overwritten, because that field is the record
    // of which tab was light. Going from 0 to 2 darkens 0, lightens 2, then stores 2.
    bar->SetTabBkColor(m_nActiveTab, LookDarkBlue());
    bar->SetTabTextColor(m_nActiveTab, LookTabText());
    bar->SetTabBkColor(index, LookLightBlue());
    bar->SetTabTextColor(index, LookTabText());
    m_nActiveTab = index;
}

void CPCKestravaView::ShowEditMenu(QWidget* parent, const QPoint& globalPos) {
    QMenu menu(parent);
    menu.setObjectName("editMenu");
    menu.setTitle("Edit");
    for (const char* text : {"Cu&t\tCtrl+X", "&Copy\tCtrl+C", "&Paste\tCtrl+V"}) {
        menu.addAction(text)->setEnabled(false);
    }
    menu.exec(globalPos);
}

void CPCKestravaView::contextMenuEvent(QContextMenuEvent* event) { ShowEditMenu(this, event->globalPos()); }
