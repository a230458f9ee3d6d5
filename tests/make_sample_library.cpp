// Writes a small library of coloured sprites for screenshots of the editor:
//   make_sample_library <file.wzl|file.Data|file.pak> [count]
#include <QColor>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/graphic.h"
#include "formats/factory.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <library> [count]\n", argv[0]);
    return 2;
  }
  const int count = argc > 2 ? std::atoi(argv[2]) : 64;
  try {
    auto lib = CreateImageFile(argv[1], std::string());
    if (!lib) {
      std::fprintf(stderr, "unsupported kind: %s\n", argv[1]);
      return 1;
    }
    lib->Initialize();
    lib->BeginUpdate();
    for (int i = 0; i < count; ++i) {
      // A figure of varying size: a disc and a bar on black, so that the
      // transparent display has something to show.
      const int w = 40 + (i * 13) % 120;
      const int h = 50 + (i * 29) % 110;
      QImage img(w, h, QImage::Format_RGB32);
      img.fill(Qt::black);
      QPainter p(&img);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromHsv((i * 37) % 360, 200, 230));
      p.drawEllipse(QRectF(w * 0.1, h * 0.1, w * 0.8, h * 0.55));
      p.setBrush(QColor::fromHsv((i * 37 + 180) % 360, 160, 200));
      p.drawRect(QRectF(w * 0.35, h * 0.6, w * 0.3, h * 0.35));
      p.end();
      std::unique_ptr<TDib> dib = TDib::FromQImage(img, 16);
      dib->FlipVertical();
      lib->Add(dib.get(), -w / 2, -h + 8, gtDIB);
    }
    lib->EndUpdate();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
