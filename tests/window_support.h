#pragma once
// Helpers of the editor window tests: the application object, a driver for
// modal dialogs, a fake library whose pictures are made in memory, and
// libraries of every kind written through the engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "app/errorbox.h"
#include "core/graphic.h"
#include "core/wmimages.h"

namespace winfix {

// One application object for the whole test program.
inline void EnsureApp() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char arg0[] = "test_window";
  static char* argv[] = {arg0, nullptr};
  new TSelvaneApplication(argc, argv);
}

// Acts on the next modal dialog: a zero-delay timer polls for the active
// modal widget and hands it to `action` once. The driver stops when it goes
// out of scope.
class ModalDriver {
 public:
  explicit ModalDriver(std::function<void(QWidget*)> action) : FAction(std::move(action)) {
    FTimer.setInterval(0);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w) return;
      FTimer.stop();
      ++FFired;
      FAction(w);
    });
    FTimer.start();
  }
  int Fired() const { return FFired; }

 private:
  std::function<void(QWidget*)> FAction;
  QTimer FTimer;
  int FFired = 0;
};

// An image of the fake library.
struct FakeImage {
  int w = 0, h = 0, px = 0, py = 0;
  uint32_t rgb = 0;  // 0xRRGGBB fill
  bool png = false;  // stored as a true PNG: left half opaque rgb, right half transparent
};

// A library held in memory: image i is gen(i). Counts its decodes.
class TFakeImages : public TWMImages {
 public:
  TFakeImages(const std::string& name, int count, std::function<FakeImage(int)> gen)
      : FCount(count), FGen(std::move(gen)) {
    SetFileName(name);
  }
  void Initialize() override {
    FImageCount = FCount;
    m_IndexList.resize(FCount);
    for (int i = 0; i < FCount; ++i) m_IndexList[i] = i + 1;
    AllocateCache();
  }
  TGraphicType GetGraphicType(int32_t Index) override {
    return Index >= 0 && Index < FCount && FGen(Index).png ? gtRealPng : gtDIB;
  }
  void LoadBmpImage(int32_t position, std::shared_ptr<TGraphic>& out) override {
    ++Decodes;
    if (position - 1 == FailAt) throw SelvaneError("damaged image");
    const FakeImage m = FGen(position - 1);
    auto d = std::make_shared<TDib>(32, m.w, m.h);
    d->Fill(m.rgb);
    out = d;
  }
  void LoadGraphicImage(int32_t position, std::shared_ptr<TGraphic>& out) override {
    ++Decodes;
    const FakeImage m = FGen(position - 1);
    QImage q(m.w, m.h, QImage::Format_ARGB32);
    q.fill(Qt::transparent);
    for (int y = 0; y < m.h; ++y)
      for (int x = 0; x < m.w / 2; ++x) q.setPixel(x, y, 0xFF000000u | m.rgb);
    out = std::make_shared<TPngPicture>(q);
  }
  void DoGetImgSize(int32_t position, int32_t& AWidth, int32_t& AHeight) override {
    const FakeImage m = FGen(position - 1);
    AWidth = m.w;
    AHeight = m.h;
  }
  void DoGetImgSize(int32_t position, int32_t& AWidth, int32_t& AHeight, int32_t& px,
                    int32_t& py) override {
    const FakeImage m = FGen(position - 1);
    AWidth = m.w;
    AHeight = m.h;
    px = m.px;
    py = m.py;
  }
  void DoGetImgSize(int32_t position, int32_t& AWidth, int32_t& AHeight, int32_t& px,
                    int32_t& py, TGraphicType& AGraphicType) override {
    DoGetImgSize(position, AWidth, AHeight, px, py);
    AGraphicType = FGen(position - 1).png ? gtRealPng : gtDIB;
  }

  int Decodes = 0;
  int FailAt = -1;  // this image's decoder fails

 private:
  int FCount;
  std::function<FakeImage(int)> FGen;
};

// Size and offset of image i in the libraries written by WriteLibrary.
inline FakeImage SampleImage(int i) {
  FakeImage m;
  m.w = 8 + i % 7;
  m.h = 4 + i % 5;
  m.px = i - 60;
  m.py = -i;
  m.rgb = 0x102030u + static_cast<uint32_t>(i) * 0x010305u;
  return m;
}

// Writes a library of `count` SampleImage pictures through the engine
// (.wzl, .Data, .pak) or the palette-library fixture (.wil); a .wis file is
// any file, its image count is fixed by its kind.
std::string WriteLibrary(const QString& dir, const std::string& name, int count,
                         const std::string& password = std::string());

}  // namespace winfix
