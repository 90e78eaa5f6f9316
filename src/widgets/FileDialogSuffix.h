// The default suffix of a save dialog, taken from its selected filter.
#pragma once

class QFileDialog;

// Sets the default suffix from the selected name filter ("(*.csv)" gives
// "csv", always in lower case) and keeps it following the filter the user
// picks.
void FollowFilterSuffix(QFileDialog& dialog);
