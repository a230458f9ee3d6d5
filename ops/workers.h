#pragma once
// A small pool of worker threads for the long conversions: the library is
// read on the calling thread (its file and cache belong to it), pictures are
// decoded and encoded on the workers, and whatever is written to a library is
// appended on the calling thread in index order.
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
  // `threads` workers; at most `backlog` jobs wait, so that the reader cannot
  // run far ahead and hold thousands of decoded pictures.
  TWorkQueue(unsigned threads, size_t backlog);
  ~TWorkQueue();  // runs Finish
  TWorkQueue(const TWorkQueue&) = delete;
  TWorkQueue& operator=(const TWorkQueue&) = delete;

  // Queues a job, waiting while the backlog is full. A job must not throw.
  // Without workers the job runs here at once.
  void Push(std::function<void()> job);
  // Runs every queued job to its end and stops the workers.
  void Finish();
  unsigned Threads() const { return static_cast<unsigned>(FThreads.size()); }

 private:
  void Run();
  std::mutex FLock;
  std::condition_variable FHasJob, FHasRoom;
  std::deque<std::function<void()>> FJobs;
  size_t FBacklog;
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
template <class T>
class TOrderedWork {
 public:
  explicit TOrderedWork(unsigned workers = WorkerCount())
      : FCancelled(std::make_shared<std::atomic<bool>>(false)),
        FWindow(workers > 1 ? size_t{workers} * 4 : 1),
        FQueue(workers > 1 ? workers : 0, FWindow) {}
  ~TOrderedWork() { Stop(); }
  TOrderedWork(const TOrderedWork&) = delete;
  TOrderedWork& operator=(const TOrderedWork&) = delete;

  // Whether another job may be queued before the oldest result is taken.
  bool HasRoom() const { return FPending.size() < FWindow; }
  bool Empty() const { return FPending.empty(); }
  void Push(std::function<T()> job) {
    auto task = std::make_shared<std::packaged_task<T()>>(
        [job = std::move(job), cancelled = FCancelled]() -> T {
          if (cancelled->load()) throw std::runtime_error("cancelled");
          return job();
        });
    FPending.push_back(task->get_future());
    FQueue.Push([task] { (*task)(); });
  }
  // Queues a result already known (or an error already met) in its place.
  void PushReady(T value) {
    std::promise<T> p;
    p.set_value(std::move(value));
    FPending.push_back(p.get_future());
  }
  void PushError(std::exception_ptr error) {
    std::promise<T> p;
    p.set_exception(std::move(error));
    FPending.push_back(p.get_future());
  }
  // Ends the run: jobs whose results nobody will take end at once, and no
  // job runs after this returns (call it before the library the jobs read
  // changes under them, as at the end of a bracket).
  void Stop() {
    FCancelled->store(true);
    FQueue.Finish();
  }
  // The oldest result, waiting for it; rethrows its job's exception.
  T Next() {
    std::future<T> f = std::move(FPending.front());
    FPending.pop_front();
    return f.get();
  }

 private:
  std::shared_ptr<std::atomic<bool>> FCancelled;
  size_t FWindow;
  std::deque<std::future<T>> FPending;
  TWorkQueue FQueue;
};
