/*
 * Builds small number dialogs from a list of field descriptions. The base class creates one row
 * per field and keeps the edits in the same order as the fields, so one index serves both. OK runs
 * ReadFields, which checks the texts and stores them as values; the derived dialogs only supply
 * their fields and name the indexes. Callers set values before the dialog runs and read them after
 * it was accepted.
 */
#include "widgets/NumberDialogs.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cmath>

CNumberEntryDlg::CNumberEntryDlg(const QString& title, std::vector<Field> fields, QWidget* parent,
                                 bool withCancel)
    : QDialog(parent), m_fields(std::move(fields)) {
    setWindowTitle(title);
    auto* grid = new QGridLayout(this);
    int row = 0;
    // Reads m_fields because the parameter has already been moved from.
    for (const Field& f : m_fields) {
        if (!f.label.isEmpty()) grid->addWidget(new QLabel(f.label, this), row, 0);
        // Seven significant digits hide the float's rounding: 1.129f shows as "1.129", not as
        // 1.12899995.
        auto* edit = new QLineEdit(QString::number(f.value, 'g', 7), this);
        if (f.id) edit->setObjectName(QString("ctl%1").arg(f.id));
        grid->addWidget(edit, row, 1);
        if (!f.suffix.isEmpty()) grid->addWidget(new QLabel(f.suffix, this), row, 2);
        m_edits.push_back(edit);
        ++row;
    }
    auto* buttons = new QDialogButtonBox(
        withCancel ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel : QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CNumberEntryDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CNumberEntryDlg::reject);
    grid->addWidget(buttons, row, 0, 1, 3);
}

// Updates the stored value and the visible text together, without the field's checks. The index
// must be that of an existing field.
void CNumberEntryDlg::SetValue(int index, float value) {
    m_fields[index].value = value;
    m_edits[index]->setText(QString::number(value, 'g', 7));
}

bool CNumberEntryDlg::ReadFields() {
    // The loop takes a non-empty message as failure, so an old one must go first.
    m_strLastError.clear();
    for (size_t i = 0; i < m_fields.size(); ++i) {
        bool ok = false;
        double v = m_edits[i]->text().trimmed().toDouble(&ok);
        // "nan" and "inf" read as numbers but mean none.
        if (!ok || !std::isfinite(v)) {
            m_strLastError = "Enter a number.";
        } else if (m_fields[i].bPositive && !(v > 0.0)) {
            m_strLastError = "Enter a number greater than 0.";
        } else if (m_fields[i].bRange && (v < m_fields[i].min || v > m_fields[i].max)) {
            m_strLastError = QString("Enter a number between %1 and %2.")
                                 .arg(m_fields[i].min)
                                 .arg(m_fields[i].max);
        }
        if (!m_strLastError.isEmpty()) {
            if (!m_bQuiet) QMessageBox::warning(this, windowTitle(), m_strLastError);
            m_edits[i]->setFocus();
            m_edits[i]->selectAll();
            return false;
        }
        // Stored field by field: if the second field fails, the first already holds its new value.
        m_fields[i].value = static_cast<float>(v);
    }
    return true;
}

void CNumberEntryDlg::accept() {
    // On a failed check the base accept is not called, and the dialog stays open.
    if (ReadFields()) QDialog::accept();
}

// ---------------------------------------------------------------- the dialogs

CAnalogOutDuoboxDlg::CAnalogOutDuoboxDlg(QWidget* parent)
    : CNumberEntryDlg("Set Analog Out",
                      {{"Maximum measurement:", 2.0f, true, 0, 100000, {}, IDC_MAX_MEASUREMENT},
                       {"Maximum Voltage:", 2.0f, true, 0, 2, {}, IDC_MAX_VOLTAGE}},
                      parent) {
    setObjectName("analogOutDuoboxDlg");
}

void CAnalogOutDuoboxDlg::SetValues(float maxMeasurement, float maxVoltage) {
    SetValue(0, maxMeasurement);
    SetValue(1, maxVoltage);
}

CFluence::CFluence(QWidget* parent)
    : CNumberEntryDlg("Fluence",
                      {{"Beam Diameter: ", 1.129f, false, 0, 0, "cm", IDC_BEAM_DIAMETER, true}},
                      parent, false) {
    setObjectName("fluenceDlg");
}

void CFluence::SetIrradiance(bool irradiance) { setWindowTitle(irradiance ? "Irradiance" : "Fluence"); }

CSelectNumber::CSelectNumber(QWidget* parent)
    : CNumberEntryDlg(QString(), {{QString(), 0.0f, false, 0, 0, {}, IDC_NUMBER}}, parent) {
    setObjectName("selectNumberDlg");
}

void CSelectNumber::SetTitle(const QString& title) {
    // An empty title also creates no question label.
    if (title.isEmpty()) return;
    setWindowTitle(title);
    // A title is cut on a narrow dialog: the question stands beside the field too.
    if (!m_pQuestion) {
        m_pQuestion = new QLabel(this);
        m_pQuestion->setObjectName("question");
        // Cell (0, 0) is free because this dialog's only field has no label.
        if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(m_pQuestion, 0, 0);
    }
    m_pQuestion->setText(title);
    // The width only grows: a title 180 pixels wide asks for at least 400, and a shorter one later
    // does not shrink the dialog.
    setMinimumWidth(std::max(minimumWidth(), fontMetrics().horizontalAdvance(title) + 220));
}
