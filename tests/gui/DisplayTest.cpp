// The display tabs: "Disconnected" without a link, the Real Time value and
// bar, the repaint throttle, and the toolbar images.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "GuiTestSupport.h"
#include "app/gui/PCKestravaView.h"
#include "display/RealTimeDraw.h"
#include "display/TabDialog.h"
#include "platform/Messages.h"
#include "widgets/Images.h"
#include "widgets/LookColors.h"
#include "widgets/Resource.h"

namespace {

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kGreen = qRgb(57, 181, 74);
const QRgb kNavy = qRgb(0, 13, 25);

TEST(Displays, EveryTabShowsDisconnectedWithoutALink) {
    CFrameFixture fx;
    ASSERT_FALSE(MainChannel().IsConnected());
    for (int kind = 0; kind < 6; ++kind) {
        CTabDialog* tab = fx.Frame().DisplayTab(kind);
        tab->resize(760, 600);
        QImage image = tab->grab().toImage();
        const int w = image.width(), h = image.height();
        // White text across the middle, nothing in the header band beside the toolbar.
        EXPECT_GT(CountPixels(image, QRect(0, h / 2 - 20, w, 40), kWhite), 500) << kind;
        EXPECT_EQ(CountPixels(image, QRect(10, 30, w - 210, 60), kWhite), 0) << kind;
        EXPECT_EQ(image.pixel(w / 2, 20) & 0xFFFFFF, kNavy & 0xFFFFFF) << kind;
    }
}

SRealTimeState KnownState(float value, int fixedRange = -1) {
    SRealTimeState s;
    s.area = QRect(0, 0, 800, 600);
    s.bConnected = true;
    s.unit = "W";
    s.value = value;
    s.fixedRange = fixedRange;
    s.family = FAMILY_TALVEN;
    return s;
}

QImage Render(const SRealTimeState& s) {
    QImage image(s.area.size(), QImage::Format_RGB32);
    image.fill(DisplayBackground());
    QPainter painter(&image);
    DrawRealTime(painter, s);
    return image;
}

TEST(RealTime, KnownValueGivesItsTextAndBar) {
    SRealTimeState s = KnownState(0.0034f);
    EXPECT_EQ(RealTimeValueText(s), "3.40 mW");
    EXPECT_EQ(RealTimeScaleRow(s), 20);  // 10 mW full scale
    EXPECT_EQ(RealTimeScaleLabel(s), "10 mW");
    EXPECT_NEAR(RealTimeBarFraction(s), 0.34f, 1e-5);
    EXPECT_EQ(RealTimeFillEnd(s), static_cast<int>((800 - 40) * 0.34f + 20));
    EXPECT_EQ(RealTimeValueFontSize(s), 720);  // min(2.25 × 600, 0.9 × 800)

    QImage image = Render(s);
    const int barY = 600 - 105;
    EXPECT_EQ(image.pixel(100, barY), kGreen);
    EXPECT_EQ(image.pixel(RealTimeFillEnd(s) - 5, barY), kGreen);
    EXPECT_EQ(image.pixel(RealTimeFillEnd(s) + 10, barY), kWhite);
    EXPECT_EQ(image.pixel(700, barY), kWhite);
    // Tick marks below the bar: k = 0 and 4 reach B - 12, k = 1 only B - 30.
    const int step = (800 - 40) / 8;
    EXPECT_EQ(image.pixel(20 + 4 * step, 600 - 14), kWhite);
    EXPECT_EQ(image.pixel(20 + step, 600 - 25), kNavy);
    // The value is drawn in white around the middle.
    EXPECT_GT(CountPixels(image, QRect(0, 250, 800, 60), kWhite), 1000);
}

TEST(RealTime, AboveFullScaleOfAFixedRangeIsOutWithAFullBar) {
    SRealTimeState s = KnownState(0.005f, 19);  // 3 mW range
    EXPECT_EQ(RealTimeValueText(s), "Out");
    EXPECT_FLOAT_EQ(RealTimeBarFraction(s), 1.0f);
    EXPECT_EQ(RealTimeFillEnd(s), 800 - 40 + 20);
    QImage image = Render(s);
    EXPECT_EQ(image.pixel(700, 600 - 105), kGreen);
}

TEST(RealTime, EdgeValuesAndAreas) {
    SRealTimeState s = KnownState(-0.002f);
    EXPECT_FLOAT_EQ(RealTimeBarFraction(s), 0.0f);  // negative: empty bar
    s = KnownState(-3.4028235e38f);                  // dBm of a value at or below 0
    EXPECT_EQ(RealTimeValueText(s), "Out");
    s = KnownState(2.5e8f);
    EXPECT_EQ(RealTimeScaleLabel(s), "OUT");  // the top row's label
    s.fixedRange = 24;
    s.multiplier = 2.0f;  // a correction makes the range automatic again
    EXPECT_EQ(RealTimeValueText(s), "250 MW");

    struct AreaCase { int w, h; bool bar; };
    for (AreaCase a : {AreaCase{800, 600, true}, AreaCase{800, 500, false}, AreaCase{165, 600, false},
                       AreaCase{1380, 600, false}, AreaCase{1379, 600, true}}) {
        EXPECT_EQ(RealTimeShowsBar(QRect(0, 0, a.w, a.h)), a.bar) << a.w << "x" << a.h;
    }
}

TEST(RealTime, WaterAndReadyStatusLines) {
    SRealTimeState s = KnownState(100.0f);
    s.family = FAMILY_HQZ;
    s.flow = 7.5f;
    s.bFlowWarning = true;
    QImage image = Render(s);
    int reddish = 0;  // the flow line in red (antialiased edges aside)
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 60 && c.blue() < 60) ++reddish;
        }
    EXPECT_GT(reddish, 20);

    s = KnownState(1.0f);
    s.family = FAMILY_VOSKA_PLUS;
    s.mode = MODE_SINGLE_SHOT_POWER;
    QImage notReady = Render(s);
    s.bSspArmed = true;
    QImage ready = Render(s);
    EXPECT_NE(notReady, ready);
    s.mode = MODE_POWER;  // no status line outside single-shot power
    EXPECT_EQ(Render(s), Render([&] { auto t = s; t.bSspArmed = false; return t; }()));
}

TEST(Displays, SelectionFrameIsThreePixelsInsideTheArea) {
    QImage image(100, 80, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    CTabDialog::DrawSelectionFrame(painter, QRect(0, 0, 100, 80));
    painter.end();
    EXPECT_EQ(image.pixel(0, 40), qRgb(0, 0, 0));
    for (int x = 1; x <= 3; ++x) EXPECT_EQ(image.pixel(x, 40), kWhite) << x;
    EXPECT_EQ(image.pixel(4, 40), kNavy);
}

TEST(Displays, RepaintsAtMostEvery300Milliseconds) {
    CManualClock clock;
    CFrameFixture fx(&clock);
    CFrameBus& bus = DefaultFrameBus();
    const int before = fx.Frame().RepaintCount();
    clock.Advance(1000);
    bus.SendMessage(WM_SAMPLE_ARRIVED, 0, 0);
    EXPECT_EQ(fx.Frame().RepaintCount(), before + 1);
    clock.Advance(100);  // a second sample 100 ms later
    bus.SendMessage(WM_SAMPLE_ARRIVED, 0, 0);
    EXPECT_EQ(fx.Frame().RepaintCount(), before + 1);
    clock.Advance(250);  // a third 350 ms after the first
    bus.SendMessage(WM_SAMPLE_ARRIVED, 0, 0);
    EXPECT_EQ(fx.Frame().RepaintCount(), before + 2);
}

TEST(Displays, SamplesFromAWorkerThreadNeverWaitForTheWindowThread) {
    CManualClock clock;
    CFrameFixture fx(&clock);
    clock.Advance(1000);
    const int before = fx.Frame().RepaintCount();
    // The window's thread does not look at its events while the value is
    // handed over: the reader goes on all the same, and the repaint follows.
    auto sent = std::async(std::launch::async, [] {
        return DefaultFrameBus().SendMessage(WM_SAMPLE_ARRIVED, 0, 0);
    });
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(fx.Frame().RepaintCount(), before + 1);
    const int done = fx.Frame().RepaintsDone();
    EXPECT_TRUE(PumpUntil([&] { return fx.Frame().RepaintsDone() == done + 1; }));
}

TEST(Displays, ToolbarsFollowTheirKindAndMask) {
    CFrameFixture fx;
    struct Case { int kind; std::vector<int> commands; std::vector<int> images; };
    const std::vector<Case> cases = {
        {0, {ID_TAB_SETTINGS}, {TOOLBAR_GEARS}},
        {1, {ID_TAB_SAVE_BITMAP, ID_TAB_SETTINGS, ID_TAB_RESET}, {TOOLBAR_PRINTER, TOOLBAR_GEARS, TOOLBAR_ARROWS}},
        {2, {ID_TAB_SETTINGS, ID_TAB_RESET}, {TOOLBAR_GEARS, TOOLBAR_ARROWS}},
        {5, {ID_TAB_SETTINGS, ID_TAB_STATISTICS}, {TOOLBAR_GEARS, TOOLBAR_PLAY}}};
    for (const Case& c : cases) {
        CTabDialog* tab = fx.Frame().DisplayTab(c.kind);
        EXPECT_EQ(CTabDialog::ButtonsOfResource(tab->ToolBarResource()), c.commands) << c.kind;
        for (size_t i = 0; i < c.commands.size(); ++i)
            EXPECT_EQ(tab->ToolBarImage(c.commands[i]), c.images[i]) << c.kind;
    }
    // The gears button brings the Display page of the side bar to front.
    fx.Frame().DisplayTab(0)->ToolBarAction(ID_TAB_SETTINGS)->trigger();
    EXPECT_EQ(fx.Frame().View()->ActiveTab(), 1);
}

// The window has a usable minimum size, and the display bar keeps its share
// of the width through a shrink and an enlargement while the settings pages
// keep their room.
TEST(MainWindow, DisplayBarKeepsItsShareAndThePagesTheirRoom) {
    CFrameFixture fx;
    CMainFrame& frame = fx.Frame();
    EXPECT_GE(frame.minimumWidth(), CMainFrame::kMinSettingsWidth + CMainFrame::kMinDisplayWidth);
    EXPECT_GE(frame.minimumHeight(), 480);
    frame.SetDisplayShare(0.6);
    auto settle = [&](int w, int h) {
        frame.resize(w, h);
        PumpUntil([] { return false; }, 100);
    };
    settle(1280, 820);
    EXPECT_NEAR(frame.DisplayDock()->width(), 0.6 * 1280, 30);
    settle(frame.minimumWidth(), frame.minimumHeight());
    EXPECT_GE(frame.centralWidget()->width(), CMainFrame::kMinSettingsWidth - 10);
    EXPECT_GE(frame.DisplayDock()->width(), frame.width() / 2 - 10);
    settle(1280, 820);
    EXPECT_NEAR(frame.DisplayDock()->width(), 0.6 * 1280, 30);
    settle(300, 200);
    EXPECT_GE(frame.width(), frame.minimumWidth());
    EXPECT_GE(frame.height(), frame.minimumHeight());
}

}  // namespace
