#include "app/thumbcache.h"

#include <QFontMetrics>
#include <QPainter>
#include <initializer_list>

namespace {
// The map node, the use-list node and the QImage header beside the pixels.
constexpr size_t kEntryOverhead = 128;
// Room around a glyph for its outline and for strokes past its advance.
constexpr int kGlyphPad = 3;
}  // namespace

const TThumbnailCache::TThumb* TThumbnailCache::Find(int AIndex, int ACellSize) {
  const auto it = FEntries.find(Key(AIndex, ACellSize));
  if (it == FEntries.end()) return nullptr;
  FUse.splice(FUse.end(), FUse, it->second.Use);
  return &it->second.Thumb;
}

void TThumbnailCache::Insert(int AIndex, int ACellSize, TThumb AThumb) {
  const uint64_t key = Key(AIndex, ACellSize);
  if (const auto old = FEntries.find(key); old != FEntries.end()) Erase(old);
  const size_t bytes = static_cast<size_t>(AThumb.Image.sizeInBytes()) + kEntryOverhead;
  // One larger than the whole budget is not kept at all.
  if (bytes > FBudget) return;
  TrimTo(FBudget - bytes);
  TEntry& e = FEntries[key];
  e.Thumb = std::move(AThumb);
  e.Bytes = bytes;
  e.Use = FUse.insert(FUse.end(), key);
  FBytes += bytes;
}

void TThumbnailCache::Clear() {
  FEntries.clear();
  FUse.clear();
  FBytes = 0;
}

void TThumbnailCache::SetBudget(size_t ABytes) {
  FBudget = ABytes;
  TrimTo(FBudget);
}

void TThumbnailCache::Erase(std::unordered_map<uint64_t, TEntry>::iterator AIt) {
  FBytes -= AIt->second.Bytes;
  FUse.erase(AIt->second.Use);
  FEntries.erase(AIt);
}

void TThumbnailCache::TrimTo(size_t ABytes) {
  while (FBytes > ABytes && !FUse.empty()) Erase(FEntries.find(FUse.front()));
}

void TCellCaptions::Draw(QPainter* ACanvas, const QPoint& ATopLeft, int AIndex,
                         const QFont& AFont) {
  if (FDigits.empty() || AFont != FFont) Build(AFont);
  const QByteArray text = QByteArray::number(AIndex).rightJustified(5, '0');
  // Every outline first, then the ink, as one string drawn that way would:
  // no digit's outline may cover the ink of the one before it.
  for (const bool ink : {false, true}) {
    int x = ATopLeft.x();
    for (const char c : text) {
      if (c < '0' || c > '9') continue;
      const TDigit& d = FDigits[static_cast<size_t>(c - '0')];
      ACanvas->drawImage(x - kGlyphPad, ATopLeft.y() - 1, ink ? d.Ink : d.Outline);
      x += d.Advance;
    }
  }
}

void TCellCaptions::Build(const QFont& AFont) {
  FFont = AFont;
  FDigits.assign(10, TDigit());
  const QFontMetrics fm(AFont);
  for (int i = 0; i < 10; ++i) {
    const QString s(QChar(u'0' + i));
    TDigit& d = FDigits[static_cast<size_t>(i)];
    d.Advance = fm.horizontalAdvance(s);
    const QSize size(d.Advance + 2 * kGlyphPad, fm.height() + 2);
    // The glyph's own place is (kGlyphPad, 1); the outline is it moved a
    // pixel left, right and down, up, and down.
    auto layer = [&](const QColor& pen, std::initializer_list<QPoint> at) {
      QImage img(size, QImage::Format_ARGB32_Premultiplied);
      img.fill(Qt::transparent);
      QPainter p(&img);
      p.setFont(AFont);
      p.setPen(pen);
      for (const QPoint& o : at) p.drawText(kGlyphPad + o.x(), 1 + o.y() + fm.ascent(), s);
      return img;
    };
    d.Outline = layer(Qt::white, {QPoint(-1, 0), QPoint(1, 1), QPoint(0, -1), QPoint(0, 1)});
    d.Ink = layer(Qt::black, {QPoint(0, 0)});
  }
}
