#include "panels/SettingsPages.h"

#include "app/gui/ColoredDialog.h"
#include "panels/TabSetDisplay.h"
#include "panels/TabSetMeasure.h"

QWidget* CreateSettingsPage(int index, QWidget* parent) {
    if (index == SETTINGS_MEASURE) return new CTabSetMeasure(parent);
    if (index == SETTINGS_DISPLAY) return new CTabSetDisplayRealTime(parent);
    // The other pages are empty panels in the look of the side bar until
    // their controls are built.
    auto* page = new CColoredDialog(parent, Qt::Widget);
    page->setObjectName(QString("settingsPage%1").arg(index));
    return page;
}
