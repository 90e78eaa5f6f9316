#include "panels/SettingsPages.h"

#include "app/gui/ColoredDialog.h"

QWidget* CreateSettingsPage(int index, QWidget* parent) {
    // The pages are empty panels in the look of the side bar until their
    // controls are built.
    auto* page = new CColoredDialog(parent, Qt::Widget);
    page->setObjectName(QString("settingsPage%1").arg(index));
    return page;
}
