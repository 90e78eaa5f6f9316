// The bitmap capture of the Scope, Averaging and Histogram tabs: the file's
// headers byte for byte, read back by two decoders, and the printer button's
// dialog, wait and failures.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "GuiTestSupport.h"
#include "app/gui/OutlookBar.h"
#include "display/BitmapCapture.h"
#include "display/DisplayGlobals.h"
#include "display/TabDialog.h"
#include "platform/Messages.h"
#include "platform/UserInterface.h"
#include "widgets/Resource.h"

namespace {

uint32_t U32(const QByteArray& b, int at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}
uint16_t U16(const QByteArray& b, int at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

QImage TestPattern(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 2 % 256, y * 30 % 256, (x + y) % 256));
    return image;
}

TEST(BitmapFile, HeadersOfA101PixelWideCaptureByteForByte) {
    QTemporaryDir dir;
    const QString path = dir.filePath("capture.bmp");
    CRecordingUserInterface ui;
    const int w = 101, h = 7;
    ASSERT_TRUE(WriteBmpFile(TestPattern(w, h), path, ui));
    EXPECT_TRUE(ui.Messages().empty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray b = file.readAll();

    const uint32_t imageSize = 32 * 13 * h;  // bits × ((101 + 7) / 8) × height
    EXPECT_EQ(BmpImageSize(32, w, h), imageSize);
    ASSERT_EQ(b.size(), static_cast<int>(54 + imageSize));
    const uint8_t expected[54] = {
        'B', 'M',                                      // type 0x4D42
        0x96, 0x0B, 0, 0,                              // file size 54 + 2912 = 2966
        0, 0, 0, 0,                                    // reserved
        54, 0, 0, 0,                                   // pixel data offset (no palette)
        40, 0, 0, 0,                                   // header size
        101, 0, 0, 0,                                  // width
        7, 0, 0, 0,                                    // height (bottom-up)
        1, 0,                                          // planes
        32, 0,                                         // bits per pixel
        0, 0, 0, 0,                                    // no compression
        0x60, 0x0B, 0, 0,                              // image size 2912
        0, 0, 0, 0, 0, 0, 0, 0,                        // resolutions
        0, 0, 0, 0,                                    // colours used: none at 32 bits
        0, 0, 0, 0};                                   // important colours
    for (int i = 0; i < 54; ++i) EXPECT_EQ(static_cast<uint8_t>(b[i]), expected[i]) << "byte " << i;
    EXPECT_EQ(U32(b, 2), 54 + imageSize);
    EXPECT_EQ(U16(b, 28), 32);

    // The first row in the file is the bottom row: blue, green, red, 0.
    const QImage pattern = TestPattern(w, h);
    const QRgb bottomLeft = pattern.pixel(5, h - 1);
    EXPECT_EQ(static_cast<uint8_t>(b[54 + 20]), qBlue(bottomLeft));
    EXPECT_EQ(static_cast<uint8_t>(b[54 + 21]), qGreen(bottomLeft));
    EXPECT_EQ(static_cast<uint8_t>(b[54 + 22]), qRed(bottomLeft));
    EXPECT_EQ(static_cast<uint8_t>(b[54 + 23]), 0);
    // The 404 × 7 bytes of rows are followed by zeros up to the image size.
    for (int i = 54 + 404 * h; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;

    // Two independent decoders read it back.
    QImage back(path);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(w, h));
    EXPECT_EQ(back.pixel(5, h - 1) & 0xFFFFFF, bottomLeft & 0xFFFFFF);
    EXPECT_EQ(back.pixel(100, 0) & 0xFFFFFF, pattern.pixel(100, 0) & 0xFFFFFF);
    const QString identify = QStandardPaths::findExecutable("identify");
    if (identify.isEmpty()) GTEST_SKIP() << "ImageMagick's identify is not installed";
    QProcess process;
    process.start(identify, {"-format", "%m %w %h", path});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // Version 3 of the format: the 40-byte information header.
    EXPECT_EQ(QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed(), "BMP3 101 7");
}

TEST(BitmapFile, HeaderFormulas) {
    struct Case { int planes, bpp, bits; };
    for (Case c : {Case{1, 1, 1}, Case{1, 3, 4}, Case{1, 8, 8}, Case{1, 15, 16}, Case{1, 24, 24},
                   Case{1, 32, 32}, Case{4, 8, 32}}) {
        EXPECT_EQ(BmpBits(c.planes, c.bpp), c.bits) << c.planes << "x" << c.bpp;
    }
    // An 8-bit bitmap carries 256 palette entries before its pixels.
    const std::vector<uint8_t> h = BmpHeaders(10, 2, 1, 8, BmpImageSize(8, 10, 2));
    EXPECT_EQ(h[10] | (h[11] << 8), 54 + 1024);
    EXPECT_EQ(h[46] | (h[47] << 8), 256);
    EXPECT_EQ(h[34], 8 * 2 * 2);
}

TEST(BitmapFile, FailuresShowTheirMessageAndLeaveNoFile) {
    QTemporaryDir dir;
    CRecordingUserInterface ui;
    const QString missing = dir.filePath("no/such/folder/graph.bmp");
    EXPECT_FALSE(WriteBmpFile(TestPattern(20, 20), missing, ui));
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Could not create file for writing"});
    EXPECT_FALSE(QFile::exists(missing));
    ui.Clear();
    EXPECT_FALSE(WriteBmpFile(QImage(), dir.filePath("empty.bmp"), ui));
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Could not retrieve bitmap info"});
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// The printer button with a scripted answer to the save dialog.
class CBitmapButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetBitmapPathAsker([this](QWidget*, QString& path) {
            ++m_nAsked;
            path = m_strAnswer;
            return !m_strAnswer.isEmpty();
        });
        MainChannel().m_linkKind = LinkKind::Tcp;
        MainChannel().m_strUnit = "W";
    }
    void TearDown() override {
        SetBitmapPathAsker({});
        MainChannel().m_linkKind = LinkKind::None;
    }
    // Makes a tab the visible one and presses its printer button.
    void Press(CFrameFixture& fx, int kind) {
        fx.Frame().DisplayBar()->SetActivePage(kind);
        CTabDialog* tab = fx.Frame().DisplayTab(kind);
        tab->repaint();
        QCoreApplication::processEvents();
        g_nDisplayKind = kind;
        tab->ToolBarAction(ID_TAB_SAVE_BITMAP)->trigger();
    }
    QTemporaryDir m_dir;
    QString m_strAnswer;
    int m_nAsked = 0;
};

TEST_F(CBitmapButtonTest, SavesTheTabBelowItsToolbarStrip) {
    CFrameFixture fx;
    for (int kind : {DISPLAY_SCOPE, DISPLAY_AVERAGING, DISPLAY_HISTOGRAM}) {
        m_strAnswer = m_dir.filePath(QString("tab%1.bmp").arg(kind));
        Press(fx, kind);
        ASSERT_TRUE(PumpUntil([&] { return QFile::exists(m_strAnswer); }, 10000)) << kind;
        QImage image(m_strAnswer);
        CTabDialog* tab = fx.Frame().DisplayTab(kind);
        EXPECT_EQ(image.size(), QSize(tab->width(), tab->height() - 52)) << kind;
        // Mostly the navy background of the display.
        EXPECT_GT(CountPixels(image, image.rect(), qRgb(0, 13, 25)), image.width() * image.height() / 2) << kind;
    }
    EXPECT_EQ(m_nAsked, 3);
    EXPECT_TRUE(fx.m_ui.Messages().isEmpty());
}

TEST_F(CBitmapButtonTest, CancelWritesNothingAndOtherTabsSaveNothing) {
    CFrameFixture fx;
    m_strAnswer.clear();
    Press(fx, DISPLAY_SCOPE);
    EXPECT_EQ(m_nAsked, 1);
    // Only the Scope, Averaging and Histogram graphs are saved.
    m_strAnswer = m_dir.filePath("needle.bmp");
    g_nDisplayKind = DISPLAY_NEEDLE;
    DefaultFrameBus().SendMessage(WM_SAVE_DISPLAY_BITMAP, 0, 0);
    EXPECT_EQ(m_nAsked, 1);
    PumpUntil([] { return false; }, 600);
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(CBitmapButtonTest, UnwritablePathGivesTheMessage) {
    CFrameFixture fx;
    m_strAnswer = m_dir.filePath("missing/graph.bmp");
    Press(fx, DISPLAY_HISTOGRAM);
    ASSERT_TRUE(PumpUntil([&] { return !fx.m_ui.Messages().isEmpty(); }, 10000));
    EXPECT_EQ(fx.m_ui.Messages(), QStringList{"Could not create file for writing"});
    EXPECT_FALSE(QFile::exists(m_strAnswer));
}

}  // namespace
