// Worker threads for the long conversions.
#include "ops/workers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

TWorkQueue::TWorkQueue(unsigned threads, size_t backlog, size_t batch)
    : FBacklog(std::max<size_t>(backlog, 1)), FBatch(std::max<size_t>(batch, 1)) {
  for (unsigned i = 0; i < threads; ++i) FThreads.emplace_back([this] { Run(); });
}

TWorkQueue::~TWorkQueue() { Finish(); }

void TWorkQueue::Push(std::function<void()> job) {
  if (FThreads.empty()) {
    job();  // no workers: run it here
    return;
  }
  FGroup.push_back(std::move(job));
  if (FGroup.size() >= FBatch) Flush();
}

void TWorkQueue::Flush() {
  if (FGroup.empty()) return;
  {
    std::unique_lock<std::mutex> lock(FLock);
    // Blocks the caller while FBacklog groups wait; a worker taking a group wakes it through
    // FHasRoom.
    FHasRoom.wait(lock, [this] { return FJobs.size() < FBacklog; });
    FJobs.push_back(std::move(FGroup));
  }
  // A moved-from vector is not guaranteed empty, so it is cleared before the next Push fills it.
  FGroup.clear();
  FHasJob.notify_one();
}

void TWorkQueue::Finish() {
  // The partial group is queued before FDone is set, so it still runs.
  Flush();
  {
    std::lock_guard<std::mutex> lock(FLock);
    FDone = true;
  }
  FHasJob.notify_all();
  for (std::thread& t : FThreads) t.join();
  FThreads.clear();
}

void TWorkQueue::Run() {
  for (;;) {
    TGroup group;
    {
      std::unique_lock<std::mutex> lock(FLock);
      FHasJob.wait(lock, [this] { return FDone || !FJobs.empty(); });
      // Workers return only once done and drained, so every queued group runs before join.
      if (FJobs.empty()) return;  // done and drained
      group = std::move(FJobs.front());
      FJobs.pop_front();
    }
    FHasRoom.notify_one();
    for (auto& job : group) job();
  }
}

namespace {
std::atomic<unsigned> gWorkerCount{0};
constexpr unsigned kMaxWorkers = 256;
}  // namespace

bool ParseWorkerCount(const char* text, unsigned& n) {
  if (!text || !*text) return false;
  unsigned v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<unsigned>(*p - '0');
    // Checking after each digit stops any overflow; leading zeros pass, so "007" gives 7, while
    // "0300" reaches 300 and fails.
    if (v > kMaxWorkers) return false;
  }
  if (v == 0) return false;
  n = v;
  return true;
}

void SetWorkerCount(unsigned n) { gWorkerCount = std::min(n, kMaxWorkers); }

unsigned WorkerCount() {
  if (const unsigned set = gWorkerCount.load()) return set;
  unsigned n = 0;
  if (ParseWorkerCount(std::getenv("SELVANE_THREADS"), n)) return n;
  // hardware_concurrency may report 0, hence the floor of 1.
  return std::max(1u, std::thread::hardware_concurrency());
}
