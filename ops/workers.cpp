// Worker threads for the encoding side of long conversions.
#include "ops/workers.h"

#include <algorithm>

TWorkQueue::TWorkQueue(unsigned threads, size_t backlog) : FBacklog(std::max<size_t>(backlog, 1)) {
  for (unsigned i = 0; i < threads; ++i) FThreads.emplace_back([this] { Run(); });
}

TWorkQueue::~TWorkQueue() { Finish(); }

void TWorkQueue::Push(std::function<void()> job) {
  if (FThreads.empty()) {
    job();  // no workers: run it here
    return;
  }
  std::unique_lock<std::mutex> lock(FLock);
  FHasRoom.wait(lock, [this] { return FJobs.size() < FBacklog; });
  FJobs.push_back(std::move(job));
  FHasJob.notify_one();
}

void TWorkQueue::Finish() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FDone = true;
  }
  FHasJob.notify_all();
  for (std::thread& t : FThreads) t.join();
  FThreads.clear();
}

unsigned TWorkQueue::ThreadsFor(size_t items) {
  if (items < 256) return 0;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 1 ? cores : 0;
}

void TWorkQueue::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(FLock);
      FHasJob.wait(lock, [this] { return FDone || !FJobs.empty(); });
      if (FJobs.empty()) return;  // done and drained
      job = std::move(FJobs.front());
      FJobs.pop_front();
    }
    FHasRoom.notify_one();
    job();
  }
}
