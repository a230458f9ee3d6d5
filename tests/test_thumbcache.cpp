// The grid's thumbnail cache: what it keeps within its byte budget and what
// it drops first.
#include <gtest/gtest.h>

#include "app/thumbcache.h"

namespace {

using TThumb = TThumbnailCache::TThumb;

// A thumbnail of side x side 32-bit pixels whose first pixel says which one it is.
TThumb Thumb(int side, QRgb mark = 0) {
  TThumb t;
  t.Image = QImage(side, side, QImage::Format_RGB32);
  t.Image.fill(mark);
  return t;
}

QRgb MarkOf(const TThumb* t) { return t ? t->Image.pixel(0, 0) : 0; }

TEST(ThumbnailCache, KeyedByIndexAndCellSize) {
  TThumbnailCache c;
  c.Insert(7, 80, Thumb(4, 0xFF000001));
  c.Insert(7, 120, Thumb(4, 0xFF000002));
  c.Insert(8, 80, Thumb(4, 0xFF000003));
  EXPECT_EQ(MarkOf(c.Find(7, 80)), 0xFF000001u);
  EXPECT_EQ(MarkOf(c.Find(7, 120)), 0xFF000002u);
  EXPECT_EQ(MarkOf(c.Find(8, 80)), 0xFF000003u);
  EXPECT_EQ(c.Find(8, 120), nullptr);
  // A second thumbnail for the same key replaces the first, and its bytes.
  const size_t before = c.Bytes();
  c.Insert(7, 80, Thumb(8, 0xFF000004));
  EXPECT_EQ(MarkOf(c.Find(7, 80)), 0xFF000004u);
  EXPECT_EQ(c.Count(), 3u);
  EXPECT_EQ(c.Bytes(), before + (8 * 8 - 4 * 4) * 4);
  // Images without a picture and damaged ones are kept too, so that their
  // cells are not read again.
  TThumb damaged;
  damaged.Damaged = true;
  c.Insert(9, 80, damaged);
  ASSERT_NE(c.Find(9, 80), nullptr);
  EXPECT_TRUE(c.Find(9, 80)->Damaged);
  c.Clear();
  EXPECT_EQ(c.Count(), 0u);
  EXPECT_EQ(c.Bytes(), 0u);
  EXPECT_EQ(c.Find(8, 80), nullptr);
}

TEST(ThumbnailCache, BudgetDropsTheLeastRecentlyDrawnFirst) {
  // Room for three 16 x 16 thumbnails (1 KB of pixels each), not four.
  TThumbnailCache c(3 * 1024 + 3 * 200);
  for (int i = 0; i < 3; ++i) c.Insert(i, 80, Thumb(16));
  EXPECT_EQ(c.Count(), 3u);
  ASSERT_NE(c.Find(0, 80), nullptr);  // 0 is drawn again: 1 is the oldest now
  c.Insert(3, 80, Thumb(16));
  EXPECT_LE(c.Bytes(), c.Budget());
  EXPECT_NE(c.Find(0, 80), nullptr);
  EXPECT_EQ(c.Find(1, 80), nullptr);
  EXPECT_NE(c.Find(2, 80), nullptr);
  EXPECT_NE(c.Find(3, 80), nullptr);

  // One larger than the whole budget is not kept, and costs nothing else.
  c.Insert(4, 80, Thumb(64));
  EXPECT_EQ(c.Find(4, 80), nullptr);
  EXPECT_EQ(c.Count(), 3u);

  // A smaller budget drops down to it at once.
  c.SetBudget(1024 + 200);
  EXPECT_LE(c.Bytes(), c.Budget());
  EXPECT_EQ(c.Count(), 1u);
  EXPECT_NE(c.Find(3, 80), nullptr);
}

}  // namespace
