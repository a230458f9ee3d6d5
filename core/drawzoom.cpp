// Scaled drawing of one library image, and the transparent bitmap copy it uses.
#include <QPainter>
#include <cmath>
#include <limits>

#include "core/picfile.h"
#include "core/wmimages.h"

namespace {

// The target rectangle of an image w0 x h0 drawn at zoom: sizes rounded up,
// (X, Y) its top-left corner (Leftzero) or its bottom-left corner (the image
// stands on the point). False when there is nothing to draw.
bool ZoomRect(int w0, int h0, double zoom, int X, int Y, bool Leftzero, QRect& r) {
  const double w = std::ceil(w0 * zoom);
  const double h = std::ceil(h0 * zoom);
  // Also rejects NaN and sizes no surface could hold.
  constexpr double kMax = std::numeric_limits<int>::max() / 4;
  if (!(w > 0 && h > 0 && w <= kMax && h <= kMax)) return false;
  const int iw = static_cast<int>(w);
  const int ih = static_cast<int>(h);
  const int64_t top = Leftzero ? int64_t{Y} : int64_t{Y} - ih;
  if (top < std::numeric_limits<int>::min() || int64_t{X} + iw > std::numeric_limits<int>::max() ||
      top + ih > std::numeric_limits<int>::max())
    return false;
  r = QRect(X, static_cast<int>(top), iw, ih);
  return true;
}

// The picture of one image (mirrored left-for-right on request) and the
// rectangle it is drawn into; false when there is nothing to draw.
bool ZoomSource(TWMImages& lib, int AIndex, double AZoom, int X, int Y, bool Leftzero, bool MirrorX,
                QImage& img, QRect& r) {
  const auto pic = MirrorX ? lib.GetImageMirrorXBitmap(AIndex) : lib.GetImageBitmap(AIndex);
  if (!pic || !ZoomRect(pic->Width(), pic->Height(), AZoom, X, Y, Leftzero, r)) return false;
  img = pic->ToQImage();
  return !img.isNull();
}

}  // namespace

QImage DuplicateBitmap(const QImage& bitmap) {
  if (bitmap.isNull()) return {};
  QImage copy = bitmap.convertToFormat(QImage::Format_RGB32);
  return copy.copy();  // its own pixels, never shared with the original
}

void SpliteBitmap(QPainter& DC, int X, int Y, const QImage& bitmap, QRgb transcolor) {
  const QImage copy = DuplicateBitmap(bitmap);
  if (copy.isNull()) return;
  // The mask and the copy in one: transcolor pixels fully transparent, every
  // other pixel fully opaque, so that drawing over DC replaces exactly those.
  QImage masked(copy.size(), QImage::Format_ARGB32);
  if (masked.isNull()) return;
  const QRgb key = transcolor & 0x00FFFFFFu;
  for (int y = 0; y < copy.height(); ++y) {
    const QRgb* s = reinterpret_cast<const QRgb*>(copy.constScanLine(y));
    QRgb* d = reinterpret_cast<QRgb*>(masked.scanLine(y));
    for (int x = 0; x < copy.width(); ++x)
      d[x] = (s[x] & 0x00FFFFFFu) == key ? 0u : (s[x] | 0xFF000000u);
  }
  DC.save();
  DC.setCompositionMode(QPainter::CompositionMode_SourceOver);
  DC.setRenderHint(QPainter::SmoothPixmapTransform, false);
  DC.drawImage(QPoint(X, Y), masked);
  DC.restore();
}

void TWMImages::DrawZoom(QPainter* ACanvas, int X, int Y, int AIndex, double AZoom, bool Leftzero,
                         bool MirrorX, bool MirrorY) {
  (void)MirrorY;  // has no effect
  QImage img;
  QRect r;
  if (!ACanvas || !ZoomSource(*this, AIndex, AZoom, X, Y, Leftzero, MirrorX, img, r)) return;
  ACanvas->save();
  ACanvas->setRenderHint(QPainter::SmoothPixmapTransform, false);
  ACanvas->drawImage(r, img);
  ACanvas->restore();
}

void TWMImages::DrawZoomEx(QPainter* ACanvas, int X, int Y, int AIndex, double AZoom, bool Leftzero,
                           bool MirrorX, bool MirrorY) {
  (void)MirrorY;  // has no effect
  QImage img;
  QRect r;
  if (!ACanvas || !ZoomSource(*this, AIndex, AZoom, X, Y, Leftzero, MirrorX, img, r)) return;
  QImage stretched(r.size(), QImage::Format_RGB32);
  if (stretched.isNull()) return;
  {
    QPainter p(&stretched);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(stretched.rect(), img);
  }
  SpliteBitmap(*ACanvas, r.x(), r.y(), stretched, qRgb(0, 0, 0));
}
