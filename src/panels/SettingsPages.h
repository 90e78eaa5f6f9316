// The three pages of the settings side bar: Measure, Display, Acquisition.
#pragma once

class QWidget;

enum SettingsPage { SETTINGS_MEASURE = 0, SETTINGS_DISPLAY = 1, SETTINGS_ACQUISITION = 2 };

// Creates the page of an index as a child of parent.
QWidget* CreateSettingsPage(int index, QWidget* parent);
