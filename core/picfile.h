#pragma once
// Picture files outside the libraries: loading BMP, PNG, JPEG (and whatever
// else Qt's image readers know) into pictures the libraries accept, writing
// pictures back as BMP or PNG files, and the small bitmap helpers behind
// TWMImages::DrawZoom / DrawZoomEx.
#include <QByteArray>
#include <QImage>
#include <memory>
#include <string>

#include "core/graphic.h"
#include "core/types.h"

class QIODevice;
class QPainter;

// ---- loading ----
// A PNG file (told by its content, not its name) gives a TPngPicture with its
// transparency and AGraphicType = gtRealPng. Every other readable file gives a
// TDib with AGraphicType = gtDIB: a BMP keeps the depth of its header (1, 4
// and 8 bits become 8 bits in the main palette, 5-5-5 becomes 5-6-5), a JPEG
// gives 24 bits, other formats go by the decoded depth. An unreadable, unknown,
// damaged or truncated file gives null; nothing is thrown.
std::unique_ptr<TGraphic> LoadDIBFromFile(const std::string& AFileName, TGraphicType& AGraphicType);
// The device holds a complete picture file from its start (a seekable device is
// rewound first; a sequential one is read from where it stands).
std::unique_ptr<TGraphic> LoadDIBFromFileStream(QIODevice& AFileName, TGraphicType& AGraphicType);
// The same on a complete picture file held in memory.
std::unique_ptr<TGraphic> LoadDIBFromFileStream(const QByteArray& AFileBytes,
                                                TGraphicType& AGraphicType);

// ---- writing ----
// A standard BMP file of the picture's own depth: 8 bits with its 256-entry
// colour table, 16 bits as BI_BITFIELDS with the 5-6-5 masks, 24 and 32 bits
// as BI_RGB. The pixel rows are the picture's buffer as it stands (bottom row
// first). Empty for an empty picture or an unsupported depth.
QByteArray DibToBmpBytes(const TDib& dib);
// Write the BMP file; false when the picture cannot be written (empty, bad
// depth) or the file cannot be written completely. The path form replaces an
// existing file only once the new one is complete.
bool WriteDibAsBmp(const TDib& dib, const std::string& path);
bool WriteDibAsBmp(const TDib& dib, QIODevice& device);
// Writes the PNG picture as a PNG file; false on failure.
bool WritePngPicture(const TPngPicture& png, const std::string& path);
// Writes a TDib as BMP and a TPngPicture as PNG (by the picture's class, not
// by the name); false for any other class or on failure.
bool WriteGraphicToFile(const TGraphic& graphic, const std::string& path);

// ---- bitmap helpers ----
// Copies `bitmap` onto the painter's surface with its top-left at (X, Y),
// leaving out every pixel whose colour (0xRRGGBB, alpha ignored) equals
// `transcolor`: every other pixel replaces the one under it.
void SpliteBitmap(QPainter& DC, int X, int Y, const QImage& bitmap, QRgb transcolor);
// A copy of the bitmap's pixels, same size, in the display's format
// (QImage::Format_RGB32). Null for a null bitmap.
QImage DuplicateBitmap(const QImage& bitmap);
