// The grid's thumbnail cache: what it keeps within its byte budget and what
// it drops first; and the workers that make the thumbnails: which jobs run
// first, and that nothing of a library left behind comes back.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <future>
#include <stdexcept>

#include "app/thumbcache.h"
#include "app/thumbloader.h"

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

// ---------------------------------------------------------------- the loader

void EnsureCoreApp() {
  static int argc = 1;
  static char name[] = "test_thumbcache";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// A loader with one worker, held on a first job until Release, so that the
// order of everything queued meanwhile is up to the loader.
struct HeldLoader {
  TThumbLoader loader{1};
  std::promise<void> gate;
  std::vector<int> delivered;
  std::vector<bool> damaged;
  HeldLoader() {
    EnsureCoreApp();
    QObject::connect(&loader, &TThumbLoader::Ready, [this](int i, int, const TThumb& t) {
      delivered.push_back(i);
      damaged.push_back(t.Damaged);
    });
    std::promise<void> started;
    loader.Request(999, 80, [&started, f = gate.get_future().share()] {
      started.set_value();
      f.wait();
      return Thumb(2);
    });
    started.get_future().wait();  // the worker holds it now
  }
  void Release() { gate.set_value(); }
  // Runs the event loop until nothing is pending (or a few seconds pass).
  void Drain() {
    QElapsedTimer t;
    t.start();
    while (loader.Pending() > 0 && t.elapsed() < 5000) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  static TThumbLoader::TMake Make(int i) {
    return [i] { return Thumb(2, 0xFF000000u | QRgb(i)); };
  }
};

TEST(ThumbLoader, CellsInViewComeBeforeThoseAheadNewestFirst) {
  HeldLoader h;
  h.loader.Request(1, 80, HeldLoader::Make(1), true);
  h.loader.Request(2, 80, HeldLoader::Make(2), true);
  h.loader.Request(3, 80, HeldLoader::Make(3), true);
  h.loader.Request(10, 80, HeldLoader::Make(10));
  h.loader.Request(11, 80, HeldLoader::Make(11));
  h.loader.Request(2, 80, nullptr);                // cell 2 scrolled into view meanwhile
  h.loader.Request(11, 80, HeldLoader::Make(11));  // asked twice: made once
  EXPECT_EQ(h.loader.Pending(), 6u);
  EXPECT_EQ(h.loader.PendingInView(), 4u);  // 999, 10, 11 and 2
  bool inView = false;
  EXPECT_TRUE(h.loader.Queued(2, 80, &inView));
  EXPECT_TRUE(inView);
  EXPECT_FALSE(h.loader.Queued(2, 120));
  h.Release();
  h.Drain();
  EXPECT_EQ(h.delivered, (std::vector<int>{999, 2, 11, 10, 3, 1}));
  EXPECT_EQ(h.loader.Pending(), 0u);
  EXPECT_EQ(h.loader.PendingInView(), 0u);
}

TEST(ThumbLoader, AResetVoidsWhatIsQueuedAndUnderWay) {
  HeldLoader h;
  h.loader.Request(1, 80, HeldLoader::Make(1));
  h.loader.Request(2, 80, HeldLoader::Make(2), true);
  h.loader.Reset();  // the library changed: job 999 is under way
  EXPECT_EQ(h.loader.Pending(), 0u);
  EXPECT_FALSE(h.loader.Queued(1, 80));
  h.loader.Request(1, 80, HeldLoader::Make(1));  // asked again after it
  h.Release();
  h.Drain();
  EXPECT_EQ(h.delivered, std::vector<int>{1});
}

TEST(ThumbLoader, AFailingJobGivesADamagedThumbnail) {
  HeldLoader h;
  h.loader.Request(5, 80, []() -> TThumb { throw std::runtime_error("broken record"); });
  h.Release();
  h.Drain();
  ASSERT_EQ(h.delivered, (std::vector<int>{999, 5}));
  EXPECT_FALSE(h.damaged[0]);
  EXPECT_TRUE(h.damaged[1]);
}

TEST(ThumbLoader, AFastScrollLeavesOnlyTheNewestJobsWaiting) {
  HeldLoader h;
  const int n = static_cast<int>(TThumbLoader::kMaxWaiting) + 40;
  for (int i = 0; i < n; ++i) h.loader.Request(i, 80, HeldLoader::Make(i));
  EXPECT_EQ(h.loader.Pending(), TThumbLoader::kMaxWaiting + 1);  // and job 999
  EXPECT_FALSE(h.loader.Queued(0, 80));  // dropped: asked again when painted again
  EXPECT_TRUE(h.loader.Queued(n - 1, 80));
  h.Release();
  h.Drain();
  EXPECT_EQ(h.delivered.size(), TThumbLoader::kMaxWaiting + 1);
  EXPECT_EQ(h.delivered[1], n - 1);
}

}  // namespace
