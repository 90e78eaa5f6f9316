/*
 * Sets a file dialog's default suffix from its current name filter, once at the call and again on
 * every filterSelected signal.
 */
#include "widgets/FileDialogSuffix.h"

#include <QFileDialog>
#include <QRegularExpression>

namespace {
void ApplySuffixOf(QFileDialog& dialog, const QString& filter) {
    // The first pattern wins: "(*.JPG *.png)" gives "jpg"; "(*.*)" does not match and clears the
    // suffix.
    static const QRegularExpression pattern(R"(\*\.(\w+))");
    const QRegularExpressionMatch match = pattern.match(filter);
    dialog.setDefaultSuffix(match.hasMatch() ? match.captured(1).toLower() : QString());
}
}  // namespace

void FollowFilterSuffix(QFileDialog& dialog) {
    ApplySuffixOf(dialog, dialog.selectedNameFilter());
    // As context object, the dialog ends the connection when destroyed, so the captured reference
    // cannot outlive it.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& filter) { ApplySuffixOf(dialog, filter); });
}
