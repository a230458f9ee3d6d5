#include "app/thumbcache.h"

namespace {
// The map node, the use-list node and the QImage header beside the pixels.
constexpr size_t kEntryOverhead = 128;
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
