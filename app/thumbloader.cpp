#include "app/thumbloader.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace {
uint64_t KeyOf(int AIndex, int ACellSize) {
  return (uint64_t(uint32_t(AIndex)) << 32) | uint32_t(ACellSize);
}
}  // namespace

TThumbLoader::TThumbLoader(unsigned AThreads, QObject* parent) : QObject(parent) {
  for (unsigned i = 0; i < std::max(AThreads, 1u); ++i) FThreads.emplace_back([this] { Run(); });
}

TThumbLoader::~TThumbLoader() {
  {
    std::lock_guard<std::mutex> hold(FLock);
    FStop = true;
    FJobs.clear();
    FAhead.clear();
  }
  FHasJob.notify_all();
  for (std::thread& t : FThreads) t.join();
}

void TThumbLoader::Request(int AIndex, int ACellSize, TMake AMake, bool AAhead) {
  const uint64_t key = KeyOf(AIndex, ACellSize);
  const auto it = FQueued.find(key);
  if (it != FQueued.end()) {
    if (AAhead || it->second) return;
    // Asked for ahead, now in view: its job moves to the cells in view.
    it->second = true;
    ++FInView;
    std::lock_guard<std::mutex> hold(FLock);
    const auto job =
        std::find_if(FAhead.begin(), FAhead.end(), [key](const TJob& j) { return j.Key == key; });
    if (job != FAhead.end()) {
      FJobs.push_back(std::move(*job));
      FAhead.erase(job);
    }
    return;
  }
  if (!AMake) return;
  FQueued.emplace(key, !AAhead);
  if (!AAhead) ++FInView;
  {
    std::lock_guard<std::mutex> hold(FLock);
    std::deque<TJob>& jobs = AAhead ? FAhead : FJobs;
    jobs.push_back({key, FGeneration, std::move(AMake)});
    while (jobs.size() > kMaxWaiting) {
      Forget(FQueued.find(jobs.front().Key));
      jobs.pop_front();
    }
  }
  FHasJob.notify_one();
}

bool TThumbLoader::Queued(int AIndex, int ACellSize, bool* AInView) const {
  const auto it = FQueued.find(KeyOf(AIndex, ACellSize));
  if (AInView) *AInView = it != FQueued.end() && it->second;
  return it != FQueued.end();
}

void TThumbLoader::Forget(std::unordered_map<uint64_t, bool>::iterator AIt) {
  if (AIt == FQueued.end()) return;
  if (AIt->second) --FInView;
  FQueued.erase(AIt);
}

void TThumbLoader::Reset() {
  std::lock_guard<std::mutex> hold(FLock);
  FJobs.clear();
  FAhead.clear();
  FQueued.clear();
  FInView = 0;
  ++FGeneration;
}

void TThumbLoader::Run() {
  // Thumbnails are background work: when the cores are busy, the GUI thread
  // that paints them (and answers the user) goes first. Linux schedules each
  // thread by its own niceness; raising it needs no rights.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kNice);
  // Results go back in groups: one wake-up of the GUI thread for several
  // thumbnails, at the latest when no cell in view waits any more.
  constexpr size_t kGroup = 16;
  std::vector<TDone> done;
  bool inViewDone = false;
  for (;;) {
    TJob job;
    bool inView = false;
    {
      std::unique_lock<std::mutex> lock(FLock);
      const bool idle = FJobs.empty() && FAhead.empty();
      if (!done.empty() && (idle || done.size() >= kGroup || (inViewDone && FJobs.empty()))) {
        lock.unlock();
        Post(std::move(done));
        done.clear();
        inViewDone = false;
        lock.lock();
      }
      FHasJob.wait(lock, [this] { return FStop || !FJobs.empty() || !FAhead.empty(); });
      if (FStop) return;
      inView = !FJobs.empty();
      std::deque<TJob>& from = inView ? FJobs : FAhead;
      job = std::move(from.back());
      from.pop_back();
    }
    TThumbnailCache::TThumb thumb;
    try {
      thumb = job.Make();
    } catch (...) {
      thumb = {};
      thumb.Damaged = true;
    }
    job.Make = nullptr;  // what it held goes on this thread
    done.push_back({job.Key, job.Generation, std::move(thumb)});
    inViewDone = inViewDone || inView;
  }
}

void TThumbLoader::Post(std::vector<TDone> ADone) {
  QMetaObject::invokeMethod(
      this,
      [this, results = std::move(ADone)]() mutable {
        for (TDone& d : results) Deliver(d.Key, d.Generation, std::move(d.Thumb));
      },
      Qt::QueuedConnection);
}

void TThumbLoader::Deliver(uint64_t AKey, unsigned AGeneration, TThumbnailCache::TThumb AThumb) {
  const auto it = FQueued.find(AKey);
  if (AGeneration != FGeneration || it == FQueued.end()) return;
  Forget(it);
  emit Ready(int(uint32_t(AKey >> 32)), int(uint32_t(AKey)), AThumb);
}
