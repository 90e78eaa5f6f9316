/*
 * Makes a new page for an index, a child of the given parent, and returns nullptr for an index
 * that is none of the three.
 */
#include "panels/SettingsPages.h"

#include "panels/TabSetAcquisition.h"
#include "panels/TabSetDisplay.h"
#include "panels/TabSetMeasure.h"

QWidget* CreateSettingsPage(int index, QWidget* parent) {
    switch (index) {
        case SETTINGS_MEASURE:
            return new CTabSetMeasure(parent);
        case SETTINGS_DISPLAY:
            return new CTabSetDisplayRealTime(parent);
        case SETTINGS_ACQUISITION:
            return new CTabSetAcquisition(parent);
        default:
            return nullptr;
    }
}
