#pragma once
// The zoomable picture view: one 32-bit ARGB picture drawn with nearest
// neighbour scaling, alpha-blended over a background that the owner paints,
// centred when smaller than the view and scrolled otherwise.
#include <QAbstractScrollArea>
#include <QImage>
#include <QWidget>
#include <functional>

class TImageViewer : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TImageViewer(QWidget* parent = nullptr);

  const QImage& Bitmap() const { return FBitmap; }
  void SetBitmap(const QImage& AImage);  // converted to ARGB32
  float Scale() const { return FScale; }
  void SetScale(float AScale);
  // Where the picture lies in viewport coordinates.
  QRect BitmapRect() const;

  // Anchored, the picture is placed as the game draws it: at the drawing
  // origin (the middle of the view, fixed) plus its offset, scaled. So an
  // animation stands still frame by frame. Otherwise it is centred.
  void SetAnchor(bool AAnchored, const QPoint& AOffset);
  // Guide lines through the origin, and a marker at it with the offset.
  void SetGuides(bool ALines, bool AMarker);
  QPoint Origin() const { return viewport()->rect().center(); }

  // Paints the background of the whole view before the picture.
  std::function<void(QPainter* P, const QRect& Area)> OnPaintStage;

 signals:
  void WheelDown();  // wheel turned towards the user
  void WheelUp();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  // The Menu key and Shift+F10 open the context menu in the middle of the view.
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QSize ScaledSize() const;
  void UpdateScrollBars();
  // The part of the view the picture covers (empty without one).
  QRect PictureArea() const;
  // Repaints what a change of the picture or its place touched: where it lay
  // (ABefore) and where it lies now; everything when the marker, whose text
  // follows the offset, is shown.
  void RepaintPicture(const QRect& ABefore);
  QImage FBitmap;
  bool FAnchored = false;
  QPoint FOffset;
  bool FGuideLines = false;
  bool FOffsetMarker = false;
  float FScale = 1.0f;
};

// Round progress indicator: a red pie filled in proportion to Progress / Maximum.
class TPieGauge : public QWidget {
  Q_OBJECT
 public:
  explicit TPieGauge(QWidget* parent = nullptr);
  int Maximum() const { return FMaximum; }
  int Progress() const { return FProgress; }
  void SetMaximum(int v);
  void SetProgress(int v);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  int FMaximum = 100;
  int FProgress = 0;
};
