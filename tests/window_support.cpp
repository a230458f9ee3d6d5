/*
 * Writes a test library of `count` SampleImage pictures in the format its file name's extension
 * picks, and returns its path; the extension check runs before any engine call.
 */
#include "window_support.h"

#include "fixtures_wzl.h"
#include "formats/factory.h"

namespace winfix {

std::string WriteLibrary(const QString& dir, const std::string& name, int count,
                         const std::string& password) {
  const std::string path = QDir(dir).filePath(QString::fromStdString(name)).toStdString();
  // The extension is lower-cased, so "A.WIL" and "a.wil" take the same branch.
  const QString ext = QFileInfo(QString::fromStdString(name)).suffix().toLower();
  if (ext == QLatin1String("wis")) {
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // A .wis library is 64 zero bytes whatever `count` is.
    f.write(QByteArray(64, '\0'));
    return path;
  }
  if (ext == QLatin1String("wil")) {
    std::vector<fixtures::FixtureImage> images;
    for (int i = 0; i < count; ++i) {
      const FakeImage m = SampleImage(i);
      images.push_back(fixtures::Picture(8, m.w, m.h, m.px, m.py, static_cast<unsigned>(i)));
    }
    fixtures::WriteWil(path, images);
    return path;
  }
  // Any other extension goes through the engine: each picture is filled with its sample colour and
  // flipped bottom-up before Add, all inside one bracket that EndUpdate closes.
  std::unique_ptr<TWMImages> lib = CreateImageFile(path, password);
  EXPECT_NE(lib, nullptr) << path;
  if (!lib) return path;
  lib->Initialize();
  if (count > 0) {
    lib->BeginUpdate();
    for (int i = 0; i < count; ++i) {
      const FakeImage m = SampleImage(i);
      TDib d(16, m.w, m.h);
      d.Fill(m.rgb);
      d.FlipVertical();
      EXPECT_TRUE(lib->Add(&d, m.px, m.py, gtDIB));
    }
    lib->EndUpdate();
  }
  return path;
}

}  // namespace winfix
