// The small number dialogs that monitor operations open: "Set Analog Out"
// (maximum measurement and voltage), "Fluence"/"Irradiance" (beam diameter)
// and the one-number dialog.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

class QLabel;
class QLineEdit;

class CNumberEntryDlg : public QDialog {
    Q_OBJECT
public:
    struct Field {
        QString label;  // empty: no label
        float value = 0.0f;
        bool bRange = false;
        double min = 0.0, max = 0.0;
        QString suffix;
        int id = 0;  // control id (names the edit "ctl<id>")
        bool bPositive = false;  // 0 and below refused
    };
    CNumberEntryDlg(const QString& title, std::vector<Field> fields, QWidget* parent = nullptr,
                    bool withCancel = true);

    float Value(int index) const { return m_fields[index].value; }
    void SetValue(int index, float value);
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

// "Set Analog Out" (template 401) of the DUOBOX: the measurement that gives
// the full analog output (0 to 100000) and the full output voltage (0 to 2).
class CAnalogOutDuoboxDlg : public CNumberEntryDlg {
    Q_OBJECT
public:
    enum { IDD = 401, IDC_MAX_MEASUREMENT = 1002, IDC_MAX_VOLTAGE = 1008 };
    explicit CAnalogOutDuoboxDlg(QWidget* parent = nullptr);
    // Before the dialog runs the caller puts its values in; after "OK" it
    // takes them back.
    void SetValues(float maxMeasurement, float maxVoltage);
    float MaxMeasurement() const { return Value(0); }
    float MaxVoltage() const { return Value(1); }
};

// The beam diameter in cm (template 320), asked when the measurement mode
// becomes fluence or irradiance. Only "OK"; Escape closes without reading.
class CFluence : public CNumberEntryDlg {
    Q_OBJECT
public:
    enum { IDD = 320, IDC_BEAM_DIAMETER = 1008 };
    explicit CFluence(QWidget* parent = nullptr);
    // 0 fluence (caption "Fluence"), 1 irradiance (caption "Irradiance").
    void SetIrradiance(bool irradiance);
    void SetDiameter(float diameter) { SetValue(0, diameter); }
    float Diameter() const { return Value(0); }
};

// One number (template 132): the caller gives the title; an empty title
// leaves the caption as it is.
class CSelectNumber : public CNumberEntryDlg {
    Q_OBJECT
public:
    enum { IDD = 132, IDC_NUMBER = 1002 };
    explicit CSelectNumber(QWidget* parent = nullptr);
    void SetTitle(const QString& title);
    void SetNumber(float value) { SetValue(0, value); }
    float Number() const { return Value(0); }
    // The question beside the field (the title's text), null until a title is set.
    QLabel* Question() const { return m_pQuestion; }

private:
    QLabel* m_pQuestion = nullptr;
};
