#pragma once
// A small pool of worker threads for the long conversions: the library is
// read on the calling thread (its file and cache belong to it), pictures are
// decoded and encoded on the workers, and whatever is written to a library is
// appended on the calling thread in index order.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

class TWorkQueue {
 public:
  // `threads` workers; at most `backlog` groups of jobs wait, so that the
  // reader cannot run far ahead and hold thousands of decoded pictures. Jobs
  // are handed over in groups of `batch`: most pictures take a worker only
  // tens of microseconds, as little as waking it up costs.
  TWorkQueue(unsigned threads, size_t backlog, size_t batch = 1);
  ~TWorkQueue();  // runs Finish
  TWorkQueue(const TWorkQueue&) = delete;
  TWorkQueue& operator=(const TWorkQueue&) = delete;

  // Queues a job, waiting while the backlog is full. A job must not throw.
  // Without workers the job runs here at once.
  void Push(std::function<void()> job);
  // Hands the jobs of an unfinished group to the workers.
  void Flush();
  // Runs every queued job to its end and stops the workers.
  void Finish();
  unsigned Threads() const { return static_cast<unsigned>(FThreads.size()); }

 private:
  using TGroup = std::vector<std::function<void()>>;
  void Run();
  std::mutex FLock;
  std::condition_variable FHasJob, FHasRoom;
  std::deque<TGroup> FJobs;
  TGroup FGroup;  // filled by the caller only
  size_t FBacklog, FBatch;
  bool FDone = false;
  std::vector<std::thread> FThreads;
};

// How many workers a run uses: the count set by SetWorkerCount, else the
// environment's SELVANE_THREADS, else one per core. 1 means no worker
// threads at all: every job runs on the calling thread, in order.
unsigned WorkerCount();
// Sets the count for the runs that follow (the CLI's --threads); 0 returns
// to SELVANE_THREADS or one per core.
void SetWorkerCount(unsigned n);
// Reads a worker count as SELVANE_THREADS and --threads take it: a whole
// number from 1 to 256. False for anything else.
bool ParseWorkerCount(const char* text, unsigned& n);

// Jobs whose results are taken back in the order the jobs were queued, at
// most `window` of them under way at a time: the pool decodes or encodes
// ahead while the caller consumes (appends, reports) one result after the
// other. A job's exception comes back from Next in its place. With a count
// of 1 every job runs inside Push, so the run is the single-thread one.
//
// Jobs go to the workers in batches whose results are published together, so
// that neither side waits and wakes the other once per picture. A batch no
// worker has started when its first result is wanted runs on the caller.
template <class T>
class TOrderedWork {
 public:
  explicit TOrderedWork(unsigned workers = WorkerCount(), size_t batch = kBatch)
      : FCancelled(std::make_shared<std::atomic<bool>>(false)),
        FBatchSize(workers > 1 ? std::max<size_t>(batch, 1) : 1),
        FWindow(workers > 1 ? size_t{workers} * 4 * FBatchSize : 1),
        FQueue(workers > 1 ? workers : 0, size_t{workers} * 4) {}
  ~TOrderedWork() { Stop(); }
  TOrderedWork(const TOrderedWork&) = delete;
  TOrderedWork& operator=(const TOrderedWork&) = delete;
  // Jobs handed to a worker at a time.
  static constexpr size_t kBatch = 8;

  // Whether another job may be queued before the oldest result is taken.
  bool HasRoom() const { return FPending.size() < FWindow; }
  bool Empty() const { return FPending.empty(); }
  void Push(std::function<T()> job) {
    if (FQueue.Threads() == 0) {  // no workers: the job runs now
      TOutcome o;
      Run(job, o);
      FPending.push_back({nullptr, std::move(o)});
      return;
    }
    if (!FOpen) FOpen = std::make_shared<TBatch>();
    FOpen->Jobs.push_back(std::move(job));
    FPending.push_back({FOpen, {}});
    if (FOpen->Jobs.size() >= FBatchSize) Submit();
  }
  // Queues a result already known (or an error already met) in its place.
  void PushReady(T value) {
    TOutcome o;
    o.Value = std::make_unique<T>(std::move(value));
    FPending.push_back({nullptr, std::move(o)});
  }
  void PushError(std::exception_ptr error) {
    TOutcome o;
    o.Error = std::move(error);
    FPending.push_back({nullptr, std::move(o)});
  }
  // Ends the run: jobs whose results nobody will take end at once, and no
  // job runs after this returns (call it before the library the jobs read
  // changes under them, as at the end of a bracket).
  void Stop() {
    FCancelled->store(true);
    FOpen.reset();
    FQueue.Finish();
  }
  // The oldest result, waiting for it; rethrows its job's exception.
  T Next() {
    TSlot slot = std::move(FPending.front());
    FPending.pop_front();
    TOutcome o;
    if (!slot.Batch) {
      o = std::move(slot.Ready);
    } else {
      TBatch& b = *slot.Batch;
      if (slot.Batch == FOpen) Submit();
      if (!b.Claimed.exchange(true))
        RunBatch(b, *FCancelled);  // no worker took it yet
      else
        b.Done.wait();
      o = std::move(b.Out[b.Taken++]);
    }
    if (o.Error) std::rethrow_exception(o.Error);
    return std::move(*o.Value);
  }

 private:
  struct TOutcome {
    std::unique_ptr<T> Value;
    std::exception_ptr Error;
  };
  struct TBatch {
    std::vector<std::function<T()>> Jobs;
    std::vector<TOutcome> Out;
    std::atomic<bool> Claimed{false};
    std::promise<void> Finished;
    std::shared_future<void> Done = Finished.get_future().share();
    size_t Taken = 0;  // results handed out (caller only)
  };
  struct TSlot {
    std::shared_ptr<TBatch> Batch;  // null: Ready holds the outcome
    TOutcome Ready;
  };

  static void Run(const std::function<T()>& job, TOutcome& o) {
    try {
      o.Value = std::make_unique<T>(job());
    } catch (...) {
      o.Error = std::current_exception();
    }
  }
  static void RunBatch(TBatch& b, const std::atomic<bool>& cancelled) {
    b.Out.resize(b.Jobs.size());
    for (size_t i = 0; i < b.Jobs.size(); ++i) {
      if (cancelled.load())
        b.Out[i].Error = std::make_exception_ptr(std::runtime_error("cancelled"));
      else
        Run(b.Jobs[i], b.Out[i]);
    }
    b.Jobs.clear();  // what the jobs hold goes now
    b.Finished.set_value();
  }
  void Submit() {
    std::shared_ptr<TBatch> b = std::move(FOpen);
    FOpen.reset();
    FQueue.Push([b, cancelled = FCancelled] {
      if (!b->Claimed.exchange(true)) RunBatch(*b, *cancelled);
    });
  }

  std::shared_ptr<std::atomic<bool>> FCancelled;
  size_t FBatchSize, FWindow;
  std::deque<TSlot> FPending;
  std::shared_ptr<TBatch> FOpen;  // jobs not yet handed to the workers
  TWorkQueue FQueue;
};
