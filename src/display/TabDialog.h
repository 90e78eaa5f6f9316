// The base of the six display tabs: dark navy background, white Arial text,
// a toolbar of 50 x 50 buttons in the top-right corner, the division of the
// area among the channels, click-to-select, "Disconnected", and (all but
// Real Time) the selected channel's value as a header.
#pragma once

#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "widgets/ColoredDialog.h"

class CColoredToolBar;
class CMonitorChannel;
struct SGraphBand;
class QAction;
class QPainter;

class CTabDialog : public CColoredDialog {
    Q_OBJECT
public:
    // Sends a message to the main frame (message, wParam, lParam).
    using FrameSender = std::function<intptr_t(uint32_t, uintptr_t, intptr_t)>;

    CTabDialog(int displayKind, QWidget* parent = nullptr);

    int DisplayKind() const { return m_nDisplayKind; }
    // Set by the main frame before the toolbar is created.
    void SetToolBarKind(int kind) { m_nToolBarKind = kind; }
    void SetImageMask(int mask) { m_nImageMask = mask; }
    int ToolBarKind() const { return m_nToolBarKind; }
    int ImageMask() const { return m_nImageMask; }
    int ToolBarResource() const { return m_nToolBarResource; }
    void SetFrameSender(FrameSender sender) { m_sendToFrame = std::move(sender); }
    uint32_t StartTick() const { return m_dwStartTick; }
    void ResetStartTick();
    bool Relayout() const { return m_bRelayout; }

    // Toolbar resource of a toolbar kind (1 → 132, 2 → 131, 3 → 133, 4 → 130)
    // and the commands of a resource, left to right.
    static int ResourceOfKind(int kind);
    static std::vector<int> ButtonsOfResource(int resource);
    // Images for a mask, in the order printer, gears, arrows, play/stop.
    static std::vector<int> ImagesOfMask(int mask, bool statisticsRunning);

    CColoredToolBar* ToolBar() const { return m_pToolBar; }
    QAction* ToolBarAction(int command) const;
    // What a toolbar button does, its text and tooltip.
    static QString ToolBarButtonText(int command);
    // Image of the toolbar button of a command (for tests), 0 when none.
    int ToolBarImage(int command) const;

    virtual void PaintBackground(QPainter& painter);
    virtual void PaintCurrentValue(QPainter& painter);
    // The value header's text ("12.35 mW", "Out"), empty without a connected channel.
    QString HeaderText() const;
    // Where the header's text is drawn; empty when it is not drawn.
    QRect HeaderRect() const;
    // The y where the tab's own content starts: the header stays above it.
    virtual int HeaderBottom() const;
    virtual void CreateTabToolBar();
    virtual void UpdateTabToolBar();

    void PaintDisconnected(QPainter& painter);
    void DrawChannelLabel(QPainter& painter, int channel, int x, int y);
    static void DrawSelectionFrame(QPainter& painter, const QRect& rect);

    // Band of channel i of n in a client area (Real Time and Statistics use
    // i × H / n for the top; the graphs i × (H / n)).
    static QRect ChannelBand(int i, int n, int width, int height, bool graphStyle);
    // The band of channel i on a graph tab, with what every graph shows of
    // its channel (selection, head name, unit); the channel, or null when i
    // names none.
    CMonitorChannel* CollectGraphBand(int i, SGraphBand& band) const;
    // A graph tab's painting: "Disconnected" unless the selected channel has
    // an open link, otherwise paintBand for each channel.
    void PaintGraphBands(QPainter& painter, const std::function<void(int)>& paintBand);
    // The selected channel, when it has an open link.
    static CMonitorChannel* SelectedChannel();
    // The name a channel's band shows: its head's, and with several monitors
    // the monitor's model and head serial too.
    static QString BandName(const CMonitorChannel& channel);
    static bool SelectedChannelConnected();
    // The area of a channel on the Real Time tab, used by click selection.
    QRect RealTimeArea(int channel) const;
    // The bands the tab lays out: one per channel (Real Time may add one).
    virtual int BandCount() const;
    void SelectChannelAt(const QPoint& point);
    // Makes this the current display, the one the reset and save commands
    // and the Display page act on.
    void MakeCurrent();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The tab's own drawing between the background and the header.
    virtual void PaintContent(QPainter& painter);
    virtual bool ShowsValueHeader() const { return true; }
    // Whether the selected channel's statistics run (play or stop image).
    virtual bool StatisticsRunning() const { return false; }
    void OnToolBarCommand(int command);
    // The header's font size (tenths of a point) for a text, fitted to its
    // room; 0 when it does not fit. drawn: where the text goes.
    int HeaderFontSize(const QString& text, QRect* drawn) const;
    void PlaceToolBar(int margin);

    int m_nDisplayKind;
    int m_nToolBarKind = 2;
    int m_nImageMask = 3;
    int m_nToolBarResource = 131;
    int m_nShownMask = -1;
    float m_fHeaderValue = 0.0f;
    QString m_strUnit = "W";
    QString m_strSpare;
    int m_nHeaderRange = -1;
    uint32_t m_dwStartTick = 0;
    bool m_bRelayout = false;
    CColoredToolBar* m_pToolBar = nullptr;
    std::vector<std::pair<int, int>> m_buttonImages;  // command, image
    FrameSender m_sendToFrame;
};
