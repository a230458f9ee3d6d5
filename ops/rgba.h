#pragma once
// Pictures as straight (not premultiplied) RGBA, the form the interchange
// files share: PNG exports, sprite sheets and animations. A bitmap has no
// alpha of its own: its black pixels are its transparent ones, as the game
// draws them. A PNG picture keeps its own alpha.
#include <QByteArray>
#include <QImage>
#include <memory>
#include <string>

#include "core/graphic.h"

// QImage::Format_ARGB32 of the picture: a bitmap's black pixels become
// 0x00000000, every other pixel opaque; a PNG picture's pixels as they are.
// Null for an empty picture.
QImage TransparentRgba(const TGraphic& pic);

// The picture back from RGBA: a PNG picture when `bits` is 0, else a bitmap
// of `bits` bits (transparent pixels black, 8 bits through the main palette),
// right side up.
std::unique_ptr<TGraphic> PictureFromRgba(const QImage& rgba, int bits);

// The depth a bitmap keeps in an interchange file: its own, except an 8-bit
// picture with a colour table of its own (a palette library's), which the
// writable kinds can only keep at 24 bits.
int InterchangeBits(const TDib& dib);

// A complete PNG file of the image (Qt's PNG writer); throws SelvaneError
// when it cannot be encoded.
QByteArray EncodePng(const QImage& img);

// Writes bytes to a new file, every write checked; a file left incomplete
// by a failure is removed. Throws SelvaneError.
void WriteWholeFile(const std::string& path, const QByteArray& bytes);
