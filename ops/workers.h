#pragma once
// A small pool of worker threads for the encoding side of long conversions:
// the library is read on the calling thread (its file and cache belong to
// it) and the pictures it hands out are encoded and written on the workers.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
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
  void Push(std::function<void()> job);
  // Runs every queued job to its end and stops the workers.
  void Finish();

  // Workers worth starting for `items` items: none for small runs (a thread
  // costs more than it saves), else one per core beside the reader's.
  static unsigned ThreadsFor(size_t items);

 private:
  void Run();
  std::mutex FLock;
  std::condition_variable FHasJob, FHasRoom;
  std::deque<std::function<void()>> FJobs;
  size_t FBacklog;
  bool FDone = false;
  std::vector<std::thread> FThreads;
};
