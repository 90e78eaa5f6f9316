// The About box: product name, two fixed lines, the service contacts, and
// the connected monitors with thirteen properties each.
#pragma once

#include <QString>
#include <QStringList>

#include "widgets/ColoredDialog.h"

class QTableWidget;
class CMonitorChannel;

class CAboutDlg : public CColoredDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // The thirteen labels of a monitor's column.
    static QStringList Labels();
    // The property texts of one channel, starting from the previous texts
    // (a property the family does not give keeps the text it had).
    static QStringList PropertyTexts(CMonitorChannel& channel, const QStringList& previous);
    // Rows per column of the list: the thirteen properties.
    int RowsPerColumn() const { return 13; }
    // The labels in the first column, each connected monitor's texts in a
    // column of its own, every column as wide as its longest text.
    void FillMonitorsList();
    QTableWidget* MonitorsList() const { return m_pList; }
    QString ProductName() const { return m_strProduct; }
    QString ServiceEmail() const { return m_strEmail; }

private:
    QTableWidget* m_pList;
    QString m_strProduct = "PC-Kestrava";
    QString m_strEmail = "service@example.com";
    QString m_strPhone = "+00 000 000 000";
    QString m_strWeb = "www.example.com";
    QStringList m_props;
};
