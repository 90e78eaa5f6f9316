/*
 * Saves what the screen shows of a tab as an uncompressed 32-bit BMP. SaveTabBitmap gets a path
 * from the dialog or from the installed asker, then starts a timer whose callback captures the
 * area and hands the image to WriteBmpFile. That function builds pixel rows and headers in memory
 * before it opens the file. Failures in writing are reported through the CUserInterface, which
 * must outlive the timer because the callback keeps a pointer to it.
 */
#include "display/BitmapCapture.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <new>

#include "platform/UserInterface.h"
#include "widgets/FileDialogSuffix.h"

namespace {
// Stores the low byte first, as BMP fields require: 0x4D42 becomes the bytes 42 4D, the letters
// "BM". The vector must already reach past at + 1.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// 8 bits give 256 entries; 24 and 32 bits hold colours directly and give 0.
uint32_t PaletteEntries(int bits) { return bits < 24 ? (1u << bits) : 0u; }

BitmapPathAsker& Asker() {
    // Created on first use and empty until SetBitmapPathAsker fills it; an empty function tests
    // false, which selects the real dialog.
    static BitmapPathAsker asker;
    return asker;
}
}  // namespace

int BmpBits(int planes, int bitsPerPixel) {
    // Three planes of 4 bits make 12 and round up to 16. Products of 0 or less give 1, those above
    // 32 give 32.
    const int bits = planes * bitsPerPixel;
    if (bits <= 1) return 1;
    if (bits <= 4) return 4;
    if (bits <= 8) return 8;
    if (bits <= 16) return 16;
    if (bits <= 24) return 24;
    return 32;
}

uint32_t BmpImageSize(int bits, int width, int height) {
    // Rounds the width up to a multiple of 8 pixels, so the field can exceed the rows: 100 × 50 at
    // 32 bits gives 32 × 13 × 50 = 20800, while the rows take 20000.
    return static_cast<uint32_t>(bits) * ((static_cast<uint32_t>(width) + 7) / 8) * static_cast<uint32_t>(height);
}

std::vector<uint8_t> BmpHeaders(int width, int height, int planes, int bitsPerPixel, uint32_t imageSize) {
    const int bits = BmpBits(planes, bitsPerPixel);
    const uint32_t palette = PaletteEntries(bits);
    // Pixels start after both headers and four bytes per palette entry: 54 at 32 bits, 54 + 1024 =
    // 1078 at 8 bits. The palette itself is not part of the returned bytes.
    const uint32_t offset = 14 + 40 + 4 * palette;
    std::vector<uint8_t> h(54, 0);
    Put16(h, 0, 0x4D42);
    Put32(h, 2, offset + imageSize);
    Put32(h, 6, 0);
    Put32(h, 10, offset);
    Put32(h, 14, 40);
    Put32(h, 18, static_cast<uint32_t>(width));
    // A positive height tells readers that the rows are stored bottom-up, which the row loop in
    // WriteBmpFile must match.
    Put32(h, 22, static_cast<uint32_t>(height));
    Put16(h, 26, static_cast<uint32_t>(planes));
    Put16(h, 28, static_cast<uint32_t>(bitsPerPixel));
    Put32(h, 30, 0);
    Put32(h, 34, imageSize);
    Put32(h, 38, 0);
    Put32(h, 42, 0);
    Put32(h, 46, palette);
    Put32(h, 50, 0);
    return h;
}

bool WriteBmpFile(const QImage& source, const QString& path, CUserInterface& ui) {
    if (source.isNull() || source.width() <= 0 || source.height() <= 0) {
        ui.MessageBox("Could not retrieve bitmap info");
        return false;
    }
    // The screen's bitmap: one plane of 32 bits per pixel.
    const int width = source.width(), height = source.height();
    const int planes = 1, bitsPerPixel = 32;
    const int bits = BmpBits(planes, bitsPerPixel);
    // Rows are padded to whole groups of 4 bytes; at 32 bits this is simply 4 × width. The 64-bit
    // type keeps large images from overflowing.
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    const uint64_t rowsSize = rowBytes * static_cast<uint64_t>(height);
    uint64_t imageSize = BmpImageSize(bits, width, height);
    // BmpImageSize works in 32 bits and may wrap for huge images. Raising the result to the 64-bit
    // row total keeps the buffer large enough for the loop below and lets the size test see the
    // real need.
    if (imageSize < rowsSize) imageSize = rowsSize;  // never cut rows short

    std::vector<uint8_t> pixels;
    try {
        // Throws the same exception as a failed allocation so that both end in one message. Below
        // this limit the size also fits the 32-bit header fields.
        if (imageSize > 0x7FFFFFFFull) throw std::bad_alloc();
        // The zeros matter: bytes after the last row, 800 in the 100 × 50 example, are written to
        // the file as they stand here.
        pixels.assign(static_cast<size_t>(imageSize), 0);
    } catch (const std::bad_alloc&) {
        ui.MessageBox("writeBMP::Could not allocate memory");
        return false;
    }
    // This format holds one QRgb per pixel, which is what lets the loop read scan lines through a
    // QRgb pointer.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) {
        ui.MessageBox("writeBMP::GetDIB error");
        return false;
    }
    for (int row = 0; row < height; ++row) {
        // Bottom-up: the first row in the file is the image's last.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(height - 1 - row));
        uint8_t* out = pixels.data() + static_cast<size_t>(row) * rowBytes;
        for (int x = 0; x < width; ++x) {
            out[4 * x] = static_cast<uint8_t>(qBlue(line[x]));
            out[4 * x + 1] = static_cast<uint8_t>(qGreen(line[x]));
            out[4 * x + 2] = static_cast<uint8_t>(qRed(line[x]));
            out[4 * x + 3] = 0;
        }
    }
    const std::vector<uint8_t> headers =
        BmpHeaders(width, height, planes, bitsPerPixel, static_cast<uint32_t>(imageSize));

    // Written aside and put in place at the end, so that a failure leaves
    // neither a partial file nor a damaged earlier one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        ui.MessageBox("Could not create file for writing");
        return false;
    }
    const char* blocks[] = {reinterpret_cast<const char*>(headers.data()),
                            reinterpret_cast<const char*>(headers.data() + 14),
                            reinterpret_cast<const char*>(pixels.data())};
    const qint64 sizes[] = {14, 40, static_cast<qint64>(pixels.size())};
    for (int i = 0; i < 3; ++i) {
        // A short write counts as a failure too.
        if (file.write(blocks[i], sizes[i]) != sizes[i]) {
            file.cancelWriting();
            ui.MessageBox("Could not write in to file");
            return false;
        }
    }
    // The target path changes only here; until the commit an earlier file of that name keeps its
    // content.
    if (!file.commit()) {
        ui.MessageBox("Could not close file");
        return false;
    }
    return true;
}

QImage CaptureWindowArea(QWidget* window) {
    if (!window) return {};
    QRect area = window->rect();
    // Moves the top edge and leaves the bottom, so a window 600 high gives 548 rows. At 52 or less
    // nothing remains and a null image is returned, which WriteBmpFile reports.
    area.setTop(52);
    if (area.width() <= 0 || area.height() <= 0) return {};
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // Stays null when there is no screen or the window is hidden, which leads to the fallback
    // below.
    QPixmap pixels;
    if (screen && window->isVisible()) {
        // grabWindow(0) counts from the screen's own origin: on a screen starting at x = 1920,
        // global x 2000 becomes 80.
        const QPoint topLeft = window->mapToGlobal(area.topLeft()) - screen->geometry().topLeft();
        pixels = screen->grabWindow(0, topLeft.x(), topLeft.y(), area.width(), area.height());
    }
    // Platforms without a readable screen give the window's own picture.
    if (pixels.isNull() || pixels.size() != area.size()) pixels = window->grab(area);
    return pixels.toImage();
}

bool CaptureWindowToBmp(QWidget* window, const QString& path, CUserInterface& ui) {
    return WriteBmpFile(CaptureWindowArea(window), path, ui);
}

void ConfigureBitmapSaveDialog(QFileDialog& dialog) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter("Bitmap File (*.bmp)");
    FollowFilterSuffix(dialog);
    dialog.selectFile("*.bmp");
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
}

// Passing an empty function brings the real dialog back.
void SetBitmapPathAsker(BitmapPathAsker asker) { Asker() = std::move(asker); }

void SaveTabBitmap(QWidget* tab, CUserInterface& ui) {
    QString path;
    bool confirmed;
    if (Asker()) {
        confirmed = Asker()(tab, path);
    } else {
        QFileDialog dialog(tab ? tab->window() : nullptr);
        ConfigureBitmapSaveDialog(dialog);
        confirmed = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
        if (confirmed) path = dialog.selectedFiles().first();
    }
    if (!confirmed || path.isEmpty()) return;
    // The tab may be closed during the wait; the guarded pointer then reads null and no capture is
    // made.
    QPointer<QWidget> target(tab);
    CUserInterface* messages = &ui;
    QTimer::singleShot(300, tab, [target, path, messages] {
        if (target) CaptureWindowToBmp(target, path, *messages);
    });
}
