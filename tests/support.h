#pragma once
// What every test needs and nothing tests in particular: a private folder,
// whole files read and written, and the facts of one image as a library
// reports them.
#include <stdlib.h>  // mkdtemp

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/wmimages.h"

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "selvane-test-XXXXXX").string();
    if (!mkdtemp(t.data())) throw std::runtime_error("mkdtemp failed");
    FPath = t;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& name) const { return FPath + "/" + name; }
  std::string operator/(const std::string& name) const { return File(name); }
  // A folder inside, made when missing.
  std::string Sub(const std::string& name) const {
    std::filesystem::create_directories(File(name));
    return File(name);
  }
  // Names of the files in the folder.
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(FPath))
      out.push_back(e.path().filename().string());
    return out;
  }

 private:
  std::string FPath;
};

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

// Size, offset and kind of one image as GetImgSize reports them.
struct ImageFacts {
  int32_t w = 0, h = 0, px = 0, py = 0;
  TGraphicType kind = gtDIB;
  bool operator==(const ImageFacts&) const = default;
};
inline ImageFacts Facts(TWMImages& lib, int32_t i) {
  ImageFacts f;
  lib.GetImgSize(i, f.w, f.h, f.px, f.py, f.kind);
  return f;
}

}  // namespace testsupport
