#include "app/gui/AboutDlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QHeaderView>
#include <QTableWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "monitor/MonitorChannel.h"
#include "widgets/Images.h"

namespace {
// The maker's logo, drawn.
QPixmap LogoImage() {
    // The font size is in pixels, so the text keeps its proportion to this fixed 191 x 29 bitmap
    // whatever the screen's DPI.
    QPixmap pm(191, 29);
    pm.fill(QColor(0, 79, 121));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f("Arial");
    f.setPixelSize(20);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(pm.rect().adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, "KESTRAVA");
    p.setPen(QPen(QColor(0, 174, 239), 3));
    p.drawLine(140, 22, 182, 6);
    return pm;
}
}  // namespace

// The position of a label is its row: PropertyTexts writes the matching value at the same index,
// so t[7] belongs to "Multiplier:". A new label also needs the count of 13 changed in
// RowsPerColumn, PropertyTexts and the constructor.
QStringList CAboutDlg::Labels() {
    return {"Connection:", "Model Name:", "Firmware:", "Name:", "Serial Name:",
            "Range Min:", "Range Max:", "Multiplier:", "Offset:", "Wavelength:",
            "Mode:", "Trigger Level:", "Battery Level:"};
}

QStringList CAboutDlg::PropertyTexts(CMonitorChannel& ch, const QStringList& previous) {
    QStringList t = previous;
    while (t.size() < 13) t.push_back("N/A");
    if (!ch.IsConnected()) {
        for (QString& s : t) s = "N/A";
        return t;
    }
    auto q = [](const std::string& s) { return QString::fromStdString(s); };
    const int family = ch.m_nFamily;
    const bool hqzLike = family == FAMILY_HQZ || family == FAMILY_ZEFIR_HQZ || family == FAMILY_ZEFIR;
    t[0] = q(ch.m_strPortPath);
    t[1] = q(ch.m_strModelName);
    t[2] = q(ch.m_strVersion);
    t[3] = q(ch.GetHeadName());
    t[4] = q(ch.GetHeadSerial());
    if (!hqzLike && family != FAMILY_MONOBOX) {
        t[5] = q(ch.GetRangeMinText());
        t[6] = q(ch.GetRangeMaxText());
    }
    t[7] = QString::asprintf("%f", static_cast<double>(ch.m_fMultiplier.load()));
    t[8] = q(ch.GetOffsetText());
    t[9] = q(ch.GetWavelengthText());
    t[10] = q(ch.GetModeName());
    if (!hqzLike) t[11] = q(ch.GetTriggerText());
    // Asked by the window before the box opens (an exchange with the monitor).
    if (family == FAMILY_ZEFIR_HQZ || family == FAMILY_ZEFIR) t[12] = q(ch.m_strStateOfCharge.Get());
    return t;
}

CAboutDlg::CAboutDlg(QWidget* parent) : CColoredDialog(parent) {
    setObjectName("aboutDialog");
    setWindowTitle("About PC-Kestrava");
    resize(420, 470);  // 277 x 290 dialog units
    auto* layout = new QVBoxLayout(this);

    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(ApplicationButtonImage(32));
    head->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* product = new QLabel(m_strProduct, this);
    product->setObjectName("productName");
    texts->addWidget(product);
    texts->addWidget(new QLabel(QString("Version %1").arg(QApplication::applicationVersion()), this));
    texts->addWidget(new QLabel("Laser power and energy monitor software", this));
    head->addLayout(texts, 1);
    layout->addLayout(head);

    layout->addWidget(new QLabel("About Application:", this));
    layout->addWidget(new QLabel("About Monitors:", this));
    m_pList = new QTableWidget(this);
    m_pList->setObjectName("monitorsList");
    m_pList->horizontalHeader()->hide();
    m_pList->verticalHeader()->hide();
    m_pList->setShowGrid(false);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->setSelectionMode(QAbstractItemView::NoSelection);
    m_pList->setFocusPolicy(Qt::NoFocus);
    m_pList->setWordWrap(false);
    m_pList->setTextElideMode(Qt::ElideNone);
    m_pList->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_pList->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(m_pList, 1);

    layout->addWidget(new QLabel("For Service:", this));
    auto* service = new QHBoxLayout;
    auto* logo = new QLabel(this);
    logo->setPixmap(LogoImage());
    service->addWidget(logo, 0, Qt::AlignTop);
    auto* contacts = new QVBoxLayout;
    for (const QString& s : {m_strEmail, m_strPhone, m_strWeb}) contacts->addWidget(new QLabel(s, this));
    service->addLayout(contacts, 1);
    layout->addLayout(service);

    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    layout->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, &CAboutDlg::accept);

    for (int i = 0; i < 13; ++i) m_props.push_back("N/A");
    // The emptiness test must come first, as it guards the index. When the fill is skipped, the
    // table stays without rows or columns.
    if (!g_channels.empty() && g_channels[0]->IsConnected()) FillMonitorsList();
}

void CAboutDlg::FillMonitorsList() {
    m_pList->clear();
    const QStringList labels = Labels();
    std::vector<QStringList> columns{labels};
    for (CMonitorChannel* ch : g_channels) {
        // Runs for disconnected channels too, since that resets m_props to "N/A"; only connected
        // ones add a column. Two connected monitors give three columns.
        m_props = PropertyTexts(*ch, m_props);
        if (ch->IsConnected()) columns.push_back(m_props);
    }
    m_pList->setRowCount(RowsPerColumn());
    m_pList->setColumnCount(static_cast<int>(columns.size()));
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        for (int r = 0; r < RowsPerColumn(); ++r) {
            // value(r) yields an empty string past the end of a list. The table takes ownership of
            // the item in setItem.
            auto* item = new QTableWidgetItem(columns[c].value(r));
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            m_pList->setItem(r, c, item);
        }
    }
    // Tall and wide enough for every row and every text: no scrolling, no
    // cut words.
    m_pList->resizeColumnsToContents();
    m_pList->resizeRowsToContents();
    // The frame counts on both sides, and the hidden headers add nothing: 13 rows of 24 pixels
    // with a 1-pixel frame need 2 + 312 = 314.
    int height = 2 * m_pList->frameWidth();
    for (int r = 0; r < m_pList->rowCount(); ++r) height += m_pList->rowHeight(r);
    int width = 2 * m_pList->frameWidth();
    for (int c = 0; c < m_pList->columnCount(); ++c) width += m_pList->columnWidth(c);
    m_pList->setMinimumSize(width, height);
    m_pList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Comes last, so that the dialog's size follows the table's new minimum.
    adjustSize();
}
