// The small number dialogs that monitor operations open: "Set Analog Out"
// (maximum measurement and voltage), "Fluence"/"Irradiance" (beam diameter)
// and the one-number dialog.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

class QLineEdit;

class CNumberEntryDlg : public QDialog {
    Q_OBJECT
public:
    struct Field {
        QString label;
        float value = 0.0f;
        bool bRange = false;
        double min = 0.0, max = 0.0;
        QString suffix;
    };
    CNumberEntryDlg(const QString& title, std::vector<Field> fields, QWidget* parent = nullptr);

    float Value(int index) const { return m_fields[index].value; }
    QLineEdit* Edit(int index) const { return m_edits[index]; }
    // Reads the edits with their checks; shows the message and keeps the
    // focus on the first failing field. Returns true when all pass.
    bool ReadFields();
    // The message of the last failed check (for tests), empty when none.
    QString LastError() const { return m_strLastError; }
    // Tests can suppress the message boxes of the checks.
    void SetQuiet(bool quiet) { m_bQuiet = quiet; }

    void accept() override;

private:
    std::vector<Field> m_fields;
    std::vector<QLineEdit*> m_edits;
    QString m_strLastError;
    bool m_bQuiet = false;
};
