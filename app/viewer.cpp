/*
 * Draws one picture over an owner-painted background inside a scroll area, with the scroll ranges
 * sized from the scaled picture. BitmapRect alone decides where the picture lies: either at the
 * viewport centre plus the scaled offset when anchored, or, per axis, centred where it fits and
 * shifted by the scroll value where it does not. The setters return early on unchanged values,
 * record the old picture area, update the scroll ranges, then repaint the old and new areas
 * (everything while the offset marker shows). TPieGauge draws a progress pie with a percentage
 * label and lets mouse events through.
 */
#include "app/viewer.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/imagegrid.h"

TImageViewer::TImageViewer(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);  // takes the arrow keys
  setFrameShape(QFrame::NoFrame);
  // paintEvent fills the whole viewport itself, background first, so Qt need not clear it before
  // each paint.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  horizontalScrollBar()->setSingleStep(16);
  verticalScrollBar()->setSingleStep(16);
}

void TImageViewer::SetBitmap(const QImage& AImage) {
  // Taken before the picture changes, so that the area it leaves is repainted as well.
  const QRect before = PictureArea();
  // An image already in ARGB32 is assigned as is, keeping QImage's shared data; others are
  // converted once here, not on every paint.
  FBitmap = AImage.format() == QImage::Format_ARGB32
                ? AImage
                : AImage.convertToFormat(QImage::Format_ARGB32);
  UpdateScrollBars();
  RepaintPicture(before);
}

QRect TImageViewer::PictureArea() const { return FBitmap.isNull() ? QRect() : BitmapRect(); }

void TImageViewer::RepaintPicture(const QRect& ABefore) {
  // Browsing repaints only the pictures, not the whole background.
  if (FOffsetMarker)
    viewport()->update();
  else
    viewport()->update(QRegion(ABefore) | QRegion(PictureArea()));
}

void TImageViewer::SetScale(float AScale) {
  // An exact comparison: only an identical scale skips the rescroll and full repaint.
  if (AScale == FScale) return;
  FScale = AScale;
  UpdateScrollBars();
  viewport()->update();
}

QSize TImageViewer::ScaledSize() const {
  if (FBitmap.isNull()) return {0, 0};
  // Rounded to the nearest pixel: a picture 101 wide at scale 1.5 is 152 wide (151.5 rounds up).
  return {static_cast<int>(std::lround(FBitmap.width() * static_cast<double>(FScale))),
          static_cast<int>(std::lround(FBitmap.height() * static_cast<double>(FScale)))};
}

void TImageViewer::SetAnchor(bool AAnchored, const QPoint& AOffset) {
  if (AAnchored == FAnchored && AOffset == FOffset) return;
  const QRect before = PictureArea();
  FAnchored = AAnchored;
  FOffset = AOffset;
  UpdateScrollBars();
  RepaintPicture(before);
}

void TImageViewer::SetGuides(bool ALines, bool AMarker) {
  if (ALines == FGuideLines && AMarker == FOffsetMarker) return;
  FGuideLines = ALines;
  FOffsetMarker = AMarker;
  viewport()->update();
}

QRect TImageViewer::BitmapRect() const {
  const QSize s = ScaledSize();
  if (FAnchored) {
    const QPoint o = Origin();
    // The offset is in picture pixels and is scaled like the picture: offset (−10, 4) at scale 2
    // puts the top-left 20 left of and 8 below the origin.
    return {o.x() + static_cast<int>(std::lround(FOffset.x() * static_cast<double>(FScale))),
            o.y() + static_cast<int>(std::lround(FOffset.y() * static_cast<double>(FScale))),
            s.width(), s.height()};
  }
  const QSize v = viewport()->size();
  // Example: a picture 200 wide in a 300-wide viewport starts at x 50; one 500 wide with the
  // scroll bar at 120 starts at x −120.
  const int x =
      s.width() <= v.width() ? (v.width() - s.width()) / 2 : -horizontalScrollBar()->value();
  const int y =
      s.height() <= v.height() ? (v.height() - s.height()) / 2 : -verticalScrollBar()->value();
  return {x, y, s.width(), s.height()};
}

void TImageViewer::UpdateScrollBars() {
  // Anchored, the view does not scroll: the origin stays where it is.
  const QSize s = FAnchored ? QSize() : ScaledSize();
  const QSize v = viewport()->size();
  // The range is how far the picture overhangs: 500 wide in a 300-wide viewport scrolls from 0 to
  // 200.
  horizontalScrollBar()->setRange(0, std::max(0, s.width() - v.width()));
  horizontalScrollBar()->setPageStep(v.width());
  verticalScrollBar()->setRange(0, std::max(0, s.height() - v.height()));
  verticalScrollBar()->setPageStep(v.height());
}

void TImageViewer::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const QRect area = viewport()->rect();
  if (OnPaintStage)
    OnPaintStage(&p, area);
  else
    p.fillRect(area, palette().color(QPalette::Base));
  if (!FBitmap.isNull()) {
    // Nearest-neighbour scaling keeps each picture pixel a sharp block at any zoom.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // SourceOver blends the picture's alpha over the background painted just before.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(BitmapRect(), FBitmap);
  }
  const QPoint o = Origin();
  if (FGuideLines) {
    p.setPen(QPen(QColor(255, 0, 0), 1));
    // Both guide lines span the whole viewport through the origin, independent of the picture.
    p.drawLine(area.left(), o.y(), area.right(), o.y());
    p.drawLine(o.x(), area.top(), o.x(), area.bottom());
  }
  if (FOffsetMarker) {
    p.setPen(QPen(QColor(0, 0, 255), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(o, 4, 4);
    p.setPen(QColor(0, 0, 255));
    p.drawText(o + QPoint(8, -8), tr("偏移: %1,%2").arg(FOffset.x()).arg(FOffset.y()));
  }
}

void TImageViewer::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  UpdateScrollBars();
}

void TImageViewer::wheelEvent(QWheelEvent* e) {
  // Only the vertical wheel direction is reported; a purely horizontal turn emits neither signal.
  const int dy = e->angleDelta().y();
  if (dy < 0)
    emit WheelDown();
  else if (dy > 0)
    emit WheelUp();
  // Not consumed: the view scrolls as usual as well.
  QAbstractScrollArea::wheelEvent(e);
}

// BitmapRect reads the scroll values directly, so scrolling needs only a repaint, not a shift of
// the viewport's pixels.
void TImageViewer::scrollContentsBy(int, int) { viewport()->update(); }

void TImageViewer::keyPressEvent(QKeyEvent* e) {
  if (IsContextMenuKey(e)) {
    SendKeyboardContextMenu(this, viewport()->rect().center());
    e->accept();
    return;
  }
  QAbstractScrollArea::keyPressEvent(e);
}

TPieGauge::TPieGauge(QWidget* parent) : QWidget(parent) {
  // Mouse events reach the widget beneath, so the gauge can lie over other widgets without
  // blocking them.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TPieGauge::SetMaximum(int v) {
  FMaximum = v;
  update();
}

void TPieGauge::SetProgress(int v) {
  FProgress = v;
  update();
}

void TPieGauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  p.drawEllipse(r);
  if (FMaximum > 0 && FProgress > 0) {
    const double frac = std::clamp(static_cast<double>(FProgress) / FMaximum, 0.0, 1.0);
    p.setBrush(Qt::red);
    // Qt angles are in sixteenths of a degree: the pie starts at 12 o'clock (90 × 16) and a
    // negative span runs clockwise; 25 of 100 gives −1440, a quarter turn.
    p.drawPie(r, 90 * 16, -static_cast<int>(std::lround(frac * 360 * 16)));
  }
  p.setPen(Qt::black);
  // Truncated rather than rounded, so 199 of 200 shows 99%, and 100% appears only once complete.
  const int pct = FMaximum > 0 ? static_cast<int>(100.0 * FProgress / FMaximum) : 0;
  p.drawText(rect(), Qt::AlignCenter, QStringLiteral("%1%").arg(pct));
}
