#pragma once
// Makes the grid's thumbnails off the GUI thread. The owner reads an image's
// record (a quick file read) and queues a job that decodes and scales it; the
// jobs run on worker threads, the newest first, since those are the cells
// just scrolled into view, and each thumbnail comes back through the event
// loop as Ready. A fast scroll leaves at most a few pages of jobs behind: the
// oldest are dropped and asked for again if their cells are painted again.
// Jobs for cells next to the view (read ahead, so that the next page shows
// whole at once) run only while no cell in view waits.
#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/thumbcache.h"

class TThumbLoader : public QObject {
  Q_OBJECT
 public:
  using TMake = std::function<TThumbnailCache::TThumb()>;
  // Jobs kept waiting at most; older ones are dropped.
  static constexpr size_t kMaxWaiting = 512;
  // The workers' niceness: below the GUI thread's priority.
  static constexpr int kNice = 10;

  explicit TThumbLoader(unsigned AThreads, QObject* parent = nullptr);
  ~TThumbLoader() override;  // waits for the jobs under way

  // Queues the making of AIndex's thumbnail for cells of ACellSize. AMake runs
  // on a worker: it must not touch the library, and what it throws marks the
  // thumbnail damaged.
  // AAhead: for a cell out of view. A cell queued ahead and then asked for
  // in view moves up (Request with a null AMake only moves it).
  void Request(int AIndex, int ACellSize, TMake AMake, bool AAhead = false);
  // Whether the thumbnail is on its way; AInView: asked for in view.
  bool Queued(int AIndex, int ACellSize, bool* AInView = nullptr) const;
  // Thumbnails asked for and not yet delivered: all, and those of cells in view.
  size_t Pending() const { return FQueued.size(); }
  size_t PendingInView() const { return FInView; }
  // Forgets every job: the library changed, or the cells did.
  void Reset();

 signals:
  void Ready(int AIndex, int ACellSize, const TThumbnailCache::TThumb& AThumb);

 private:
  struct TJob {
    uint64_t Key;
    unsigned Generation;
    TMake Make;
  };
  struct TDone {
    uint64_t Key;
    unsigned Generation;
    TThumbnailCache::TThumb Thumb;
  };
  void Run();
  void Post(std::vector<TDone> ADone);
  void Deliver(uint64_t AKey, unsigned AGeneration, TThumbnailCache::TThumb AThumb);

  std::mutex FLock;
  std::condition_variable FHasJob;
  std::deque<TJob> FJobs, FAhead;  // newest at the back
  bool FStop = false;
  std::vector<std::thread> FThreads;
  // GUI thread only: what was asked for and not delivered, and the count of
  // resets, which makes the results of older jobs void.
  std::unordered_map<uint64_t, bool> FQueued;  // key -> asked for in view
  size_t FInView = 0;
  unsigned FGeneration = 0;
  void Forget(std::unordered_map<uint64_t, bool>::iterator AIt);
};
