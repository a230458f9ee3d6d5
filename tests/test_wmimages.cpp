// The library base: lookups, the 5-second picture cache on a fake clock, the
// index-only edits and the opening checks.
#include <gtest/gtest.h>

#include "core/wmimages.h"

namespace {

// A library kind kept in memory: entry value p > 0 decodes to a 1 x 1
// picture whose single 8-bit pixel is p % 256. Negative-free entries >= 1000
// are PNG images.
class FakeImages : public TWMImages {
 public:
  explicit FakeImages(std::vector<int32_t> index) {
    m_IndexList = std::move(index);
    FImageCount = static_cast<int32_t>(m_IndexList.size());
    SetTickSource([this] { return now; });
  }
  void SetCount(int32_t n) { FImageCount = n; }

  void LoadBmpImage(int32_t position, std::shared_ptr<TGraphic>& out) override {
    ++decodes;
    auto dib = std::make_shared<TDib>(8, 2, 1);
    dib->ScanLine(0)[0] = static_cast<uint8_t>(position % 256);
    dib->ScanLine(0)[1] = 0;
    out = dib;
  }
  void LoadGraphicImage(int32_t position, std::shared_ptr<TGraphic>& out) override {
    ++pngDecodes;
    QImage img(3, 3, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    (void)position;
    out = std::make_shared<TPngPicture>(img);
  }
  TGraphicType GetGraphicType(int32_t Index) override {
    return IndexEntry(Index) >= 1000 ? gtRealPng : gtDIB;
  }
  void DoGetImgSize(int32_t position, int32_t& w, int32_t& h, int32_t& px, int32_t& py,
                    TGraphicType& t) override {
    w = 2;
    h = 1;
    px = position;
    py = -position;
    t = position >= 1000 ? gtRealPng : gtDIB;
  }
  void DoGetImgSize(int32_t position, int32_t& w, int32_t& h, int32_t& px, int32_t& py) override {
    TGraphicType t;
    DoGetImgSize(position, w, h, px, py, t);
  }
  void DoGetImgSize(int32_t position, int32_t& w, int32_t& h) override {
    int32_t px, py;
    DoGetImgSize(position, w, h, px, py);
  }
  bool NeedRebuild() const { return m_boNeedRebuild; }

  uint32_t now = 0;
  int decodes = 0;
  int pngDecodes = 0;
};

TEST(ImageCache, TwoLookupsWithinLifetimeDecodeOnce) {
  FakeImages lib({10, 20, 30});
  auto a = lib.GetImageBitmap(1);
  lib.now = 4999;
  auto b = lib.GetImageBitmap(1);
  EXPECT_EQ(lib.decodes, 1);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(b->ScanLine(0)[0], 20);
}

TEST(ImageCache, DecodeElsewhereReleasesPicturesOlderThanFiveSeconds) {
  FakeImages lib({10, 20, 30});
  auto held = lib.GetImageBitmap(0);
  lib.now = 5000;  // age 5000 is not older than the lifetime
  lib.GetImageBitmap(1);
  EXPECT_EQ(lib.CachedCount(), 2u);
  lib.now = 5001;
  lib.GetImageBitmap(2);  // age 5001 for image 0: released
  EXPECT_EQ(lib.CachedCount(), 2u);
  // The caller's reference outlives the cache's.
  EXPECT_EQ(held->ScanLine(0)[0], 10);
  lib.GetImageBitmap(0);
  EXPECT_EQ(lib.decodes, 4);
}

TEST(ImageCache, CacheHitNeverTrims) {
  FakeImages lib({10, 20});
  lib.GetImageBitmap(0);
  lib.GetImageBitmap(1);
  lib.now = 100000;
  lib.GetImageBitmap(1);  // hit: no trimming, image 0 stays
  EXPECT_EQ(lib.CachedCount(), 2u);
}

TEST(ImageCache, AgeIsComputedAcrossTickWrapAround) {
  struct Case {
    uint32_t first, later;
    bool released;
  };
  const Case cases[] = {
      {0xFFFFF000u, 0x00000100u, false},  // 4352 ms
      {0xFFFFF000u, 0x00000400u, true},   // 5120 ms
      {0xFFFFFFFFu, 0x00001387u, false},  // 5000 ms
  };
  for (const auto& c : cases) {
    FakeImages lib({10, 20});
    lib.now = c.first;
    lib.GetImageBitmap(0);
    lib.now = c.later;
    lib.GetImageBitmap(1);
    EXPECT_EQ(lib.CachedCount(), c.released ? 1u : 2u) << std::hex << c.first << " " << c.later;
  }
}

TEST(ImageCache, ByteBudgetDropsTheLeastRecentlyUsedFirst) {
  std::vector<int32_t> index(20);
  for (int i = 0; i < 20; ++i) index[i] = i + 1;
  FakeImages lib(index);
  const size_t one = TDib(8, 2, 1).MemorySize();
  lib.SetCacheBudget(one * 8);
  for (int i = 0; i < 8; ++i) {
    lib.now = uint32_t(i);  // all well within the lifetime
    ASSERT_NE(lib.GetImageBitmap(i), nullptr);
  }
  EXPECT_EQ(lib.CachedBytes(), one * 8);
  lib.now = 20;
  lib.GetImageBitmap(0);  // a hit makes picture 0 the most recent
  const std::shared_ptr<const TDib> held = lib.GetImageBitmap(1);
  lib.now = 21;
  lib.GetImageBitmap(8);  // over the budget: down to three quarters of it
  EXPECT_LE(lib.CachedBytes(), one * 6);
  EXPECT_EQ(lib.CachedCount() * one, lib.CachedBytes());
  // The oldest went (2, 3, 4); the recently used stayed.
  const int before = lib.decodes;
  for (int i : {0, 1, 8}) lib.GetImageBitmap(i);
  EXPECT_EQ(lib.decodes, before);
  lib.GetImageBitmap(2);
  EXPECT_EQ(lib.decodes, before + 1);
  // A picture the caller still holds stays valid after it left the cache.
  EXPECT_EQ(held->Width(), 2);
  lib.Finalize();
  EXPECT_EQ(lib.CachedBytes(), 0u);
}

TEST(ImageCache, MirroredPictureIsSeparateAndMirrored) {
  FakeImages lib({7});
  auto m = lib.GetImageMirrorXBitmap(0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->ScanLine(0)[0], 0);
  EXPECT_EQ(m->ScanLine(0)[1], 7);
  auto p = lib.GetImageBitmap(0);
  EXPECT_EQ(p->ScanLine(0)[0], 7);
  EXPECT_EQ(lib.decodes, 2);
  // A mirrored picture on its own is not trimmed (only entries with a primary are).
  lib.FreeBitmap(0);
  lib.now = 60000;
  lib.FreeOldBmps();
  EXPECT_EQ(lib.CachedCount(), 1u);
}

// The cache keeps its entries in the order of use: a hit makes an entry young
// again, an entry with only a mirrored picture is kept by the sweep but must
// not stop it, and the budget still reaches such an entry.
TEST(ImageCache, SweepFollowsUseOrderPastMirrorOnlyEntries) {
  FakeImages lib({1, 2, 3, 4, 5, 6, 7, 8});
  const size_t one = TDib(8, 2, 1).MemorySize();
  lib.GetImageMirrorXBitmap(0);  // t=0, mirror only
  lib.now = 1;
  lib.GetImageBitmap(1);
  lib.GetImageBitmap(2);
  lib.now = 3000;
  lib.GetImageBitmap(1);  // hit: image 1 is young again
  lib.now = 6000;
  lib.GetImageBitmap(3);  // image 2 (age 5999) goes; 0 stays, 1 and 3 are young
  EXPECT_EQ(lib.CachedCount(), 3u);
  EXPECT_EQ(lib.CachedBytes(), 3 * one);
  lib.now = 6001;
  lib.GetImageBitmap(0);  // the mirror-only entry gets its picture: it can age out again
  const int decoded = lib.decodes;
  lib.GetImageBitmap(1);
  lib.GetImageBitmap(3);
  lib.GetImageMirrorXBitmap(0);
  EXPECT_EQ(lib.decodes, decoded);
  lib.now = 11002;
  lib.GetImageBitmap(4);  // 1, 3 and 0 (both its pictures) are past the lifetime
  EXPECT_EQ(lib.CachedCount(), 1u);
  EXPECT_EQ(lib.CachedBytes(), one);

  lib.GetImageMirrorXBitmap(5);
  lib.now = 20000;
  lib.FreeOldBmps();  // 4 goes, the mirror-only 5 stays
  EXPECT_EQ(lib.CachedCount(), 1u);
  lib.SetCacheBudget(one * 2);
  lib.GetImageBitmap(6);
  lib.now = 20001;
  lib.GetImageBitmap(7);  // over the budget: the set-aside 5 goes first, then 6
  EXPECT_EQ(lib.CachedCount(), 1u);
  EXPECT_EQ(lib.CachedBytes(), one);
  const int before = lib.decodes;
  lib.GetImageBitmap(7);
  EXPECT_EQ(lib.decodes, before);
}

TEST(ImageLookups, ImagesWithoutRecordOrOutsideGiveNothing) {
  FakeImages lib({0, -1, 5});
  lib.SetCount(5);  // the index is shorter than the image count
  for (int i : {-1, 0, 1, 3, 4, 5, 100}) {
    EXPECT_EQ(lib.GetImageBitmap(i), nullptr) << i;
    EXPECT_EQ(lib.GetGraphic(i), nullptr) << i;
  }
  EXPECT_EQ(lib.decodes, 0);
  EXPECT_EQ(lib.CachedCount(), 0u);

  struct Case {
    int index;
    bool ok;
    int w, px;
  };
  const Case cases[] = {{0, true, 0, 0}, {1, true, 0, 0},    {2, true, 2, 5},
                        {3, true, 0, 0}, {5, false, 99, 99}, {-1, false, 99, 99}};
  for (const auto& c : cases) {
    int32_t w = 99, h = 99, px = 99, py = 99;
    TGraphicType t = gtNone;
    EXPECT_EQ(lib.GetImgSize(c.index, w, h, px, py, t), c.ok) << c.index;
    EXPECT_EQ(w, c.w) << c.index;
    EXPECT_EQ(px, c.px) << c.index;
    if (c.ok && c.w == 0) {
      EXPECT_EQ(t, gtDIB);
    }
  }
}

TEST(ImageLookups, GraphicDecodesPngThroughItsOwnSlot) {
  FakeImages lib({10, 1000});
  auto g = lib.GetGraphic(1);
  ASSERT_TRUE(g);
  EXPECT_TRUE(dynamic_cast<const TPngPicture*>(g.get()));
  EXPECT_EQ(lib.pngDecodes, 1);
  EXPECT_EQ(lib.decodes, 0);
  // The primary picture is a PNG: asking for an in-memory picture is a cast error.
  EXPECT_THROW(lib.GetImageBitmap(1), SelvaneError);
  int32_t w, h, px, py;
  TGraphicType t = gtDIB;
  ASSERT_TRUE(lib.GetImgSize(1, w, h, px, py, t));
  EXPECT_EQ(t, gtRealPng);
}

TEST(IndexEdits, RangesAndEffects) {
  struct Case {
    const char* op;
    int start, end;
    bool ok;
    std::vector<int32_t> after;
  };
  const std::vector<int32_t> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const Case cases[] = {
      {"delete", 2, 4, true, {1, 2, 6, 7, 8, 9, 10}},
      {"delete", 4, 2, false, ten},
      {"delete", -1, 3, false, ten},
      {"delete", 8, 12, false, ten},
      {"delete", 0, 9, true, {}},
      {"fill", 1, 2, true, {1, 0, 0, 4, 5, 6, 7, 8, 9, 10}},
      {"mini", 9, 9, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, -1}},
      {"mini", 10, 10, false, ten},
  };
  for (const auto& c : cases) {
    FakeImages lib(ten);
    const std::string op = c.op;
    bool ok = op == "delete" ? lib.Delete(c.start, c.end)
              : op == "fill" ? lib.Fill(c.start, c.end)
                             : lib.FillMiniClient(c.start, c.end);
    EXPECT_EQ(ok, c.ok) << op << c.start << c.end;
    EXPECT_EQ(lib.IndexList(), c.after) << op << c.start << c.end;
    EXPECT_EQ(lib.NeedRebuild(), c.ok);
    EXPECT_EQ(lib.ImageCount(), 10);  // unchanged until the library is re-opened
  }
  FakeImages empty({});
  EXPECT_FALSE(empty.Delete(0, 0));
}

TEST(IndexEdits, MiniClientEntriesLookEmpty) {
  FakeImages lib({10, 20, 30});
  ASSERT_TRUE(lib.FillMiniClient(0, 1));
  EXPECT_EQ(lib.GetImageBitmap(0), nullptr);
  int32_t w = 9, h = 9;
  EXPECT_TRUE(lib.GetImgSize(1, w, h));
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST(Lifecycle, OpeningChecksNameAndExistence) {
  TWMImages lib;
  try {
    lib.Initialize();
    FAIL();
  } catch (const SelvaneError& e) {
    EXPECT_STREQ(e.what(), "FileName not assigned..");
  }
  lib.SetFileName("/nonexistent/dir/x.wzl");
  try {
    lib.Initialize();
    FAIL();
  } catch (const SelvaneError& e) {
    EXPECT_STREQ(e.what(), "File not found:/nonexistent/dir/x.wzl");
  }
  EXPECT_FALSE(lib.Add(nullptr, 0, 0, gtDIB));
  EXPECT_FALSE(lib.Insert(0, nullptr, 0, 0, gtDIB));
  EXPECT_FALSE(lib.Replace(0, nullptr, 0, 0, gtDIB));
}

TEST(Lifecycle, FinalizeEmptiesIndexAndCache) {
  FakeImages lib({10, 20});
  lib.GetImageBitmap(0);
  lib.Finalize();
  EXPECT_TRUE(lib.IndexList().empty());
  EXPECT_EQ(lib.CachedCount(), 0u);
}

}  // namespace
