#pragma once
// The grid's thumbnails: each image scaled once to its cell and kept, so that
// scrolling back over cells already seen costs no decoding and no scaling.
// A byte budget bounds it; the thumbnails drawn longest ago go first.
#include <QFont>
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

class QPainter;
class QPoint;

class TThumbnailCache {
 public:
  struct TThumb {
    QImage Image;          // null when the image has no picture
    bool Damaged = false;  // its record could not be read
  };

  static constexpr size_t kDefaultBudget = size_t(32) << 20;
  explicit TThumbnailCache(size_t ABudget = kDefaultBudget) : FBudget(ABudget) {}

  // The thumbnail of image AIndex made for cells of ACellSize, or null. A
  // hit makes it the most recently used.
  const TThumb* Find(int AIndex, int ACellSize);
  // Keeps a thumbnail in place of any for the same image and cell size,
  // dropping the least recently used ones past the budget.
  void Insert(int AIndex, int ACellSize, TThumb AThumb);
  // Forgets every thumbnail: the library changed or another one opened.
  void Clear();

  void SetBudget(size_t ABytes);
  size_t Budget() const { return FBudget; }
  // What the kept thumbnails hold, their bookkeeping included.
  size_t Bytes() const { return FBytes; }
  size_t Count() const { return FEntries.size(); }

 private:
  struct TEntry {
    TThumb Thumb;
    size_t Bytes = 0;
    std::list<uint64_t>::iterator Use;
  };
  static uint64_t Key(int AIndex, int ACellSize) {
    return (uint64_t(uint32_t(AIndex)) << 32) | uint32_t(ACellSize);
  }
  void Erase(std::unordered_map<uint64_t, TEntry>::iterator AIt);
  void TrimTo(size_t ABytes);

  size_t FBudget;
  size_t FBytes = 0;
  std::unordered_map<uint64_t, TEntry> FEntries;
  std::list<uint64_t> FUse;  // least recently used first
};

// The captions of the cells: the index in five digits, black with a white
// outline so that it reads over any picture. Laying text out costs more than
// drawing a thumbnail, so each digit is drawn once per font, as an outline
// and an ink layer, and a caption is put together from them.
class TCellCaptions {
 public:
  // Draws the caption of AIndex with its text's top-left at ATopLeft.
  void Draw(QPainter* ACanvas, const QPoint& ATopLeft, int AIndex, const QFont& AFont);

 private:
  struct TDigit {
    QImage Outline, Ink;
    int Advance = 0;
  };
  void Build(const QFont& AFont);
  QFont FFont;
  std::vector<TDigit> FDigits;
};
