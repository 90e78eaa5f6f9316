// Saving the visible graph of the Scope, Averaging and Histogram tabs as an
// uncompressed BMP file: the save dialog, the capture of the tab's area
// below its toolbar strip from the screen, and the file itself.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class CUserInterface;
class QFileDialog;
class QImage;
class QWidget;

// Bits per pixel of a bitmap: planes × bits per pixel rounded up to 1, 4, 8, 16, 24 or 32.
int BmpBits(int planes, int bitsPerPixel);
// The image size field: bits × ((width + 7) / 8) × height (integer division).
uint32_t BmpImageSize(int bits, int width, int height);
// The 54 bytes of the file and information headers for a bitmap, with the
// number of palette entries (2^bits below 24 bits, else 0) and image size.
std::vector<uint8_t> BmpHeaders(int width, int height, int planes, int bitsPerPixel, uint32_t imageSize);

// Writes an image as the screen's bitmap would be written: 32 bits per
// pixel rows bottom-up (blue, green, red, 0), zero bytes up to the image
// size. On failure one message box says which step failed, nothing more is
// written and no partial file is left behind. Returns true when written.
bool WriteBmpFile(const QImage& image, const QString& path, CUserInterface& ui);

// The tab's area from 52 pixels below its top, as the screen shows it now
// (covering windows included).
QImage CaptureWindowArea(QWidget* window);
bool CaptureWindowToBmp(QWidget* window, const QString& path, CUserInterface& ui);

// The save dialog: "Bitmap File (*.bmp)", default extension "BMP", initial
// name "*.bmp", asking before an existing file is replaced.
void ConfigureBitmapSaveDialog(QFileDialog& dialog);
// Asks for the path (false on Cancel). Replaceable for scripted use and tests.
using BitmapPathAsker = std::function<bool(QWidget* parent, QString& path)>;
void SetBitmapPathAsker(BitmapPathAsker asker);
// The printer button: the dialog, then 300 ms later (the dialog gone from
// the screen) the capture of the tab into the chosen file.
void SaveTabBitmap(QWidget* tab, CUserInterface& ui);
