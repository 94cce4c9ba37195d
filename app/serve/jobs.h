// The prints the screen runs: previews, PDF and ZIP downloads, one at a
// time on a worker thread of their own, at most a few waiting.
//
// The report module, the default connection and the run's formats are one
// per process, so prints never run side by side. A job owns a temporary
// folder (made by the queue under its own, removed with the job); every file
// of a print is written there under a name the server makes. A finished job
// is kept a while for its files to be fetched, then dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/serve/option_values.h"

namespace nrw::app::serve {

enum class JobKind { kPreview, kPdf, kZip };
enum class JobState { kQueued, kRunning, kDone, kEmpty, kFailed, kCancelled };

const char* JobKindName(JobKind kind);    // "preview", "pdf", "zip"
const char* JobStateName(JobState state);  // "queued", "running", "done", ...
bool IsFinal(JobState state);

struct JobStatus {
  JobState state = JobState::kQueued;
  int rows_done = 0;  // rows of the main data set the module went through
  int rows = 0;
  int pages = 0;      // pages ended so far (all of them once done)
  int rendered = 0;   // preview: pages drawn so far
  std::string message;  // empty, failed: what went wrong
  std::string option;   // failed: the option the message is about, if any
  std::uintmax_t bytes = 0;  // done: size of the file to download
  uint64_t version = 0;      // grows with every change but progress
};

class Job {
 public:
  Job(std::string id, JobKind kind, OptionSets sets, std::filesystem::path dir);
  ~Job();  // removes the folder
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  const std::string& Id() const { return id_; }
  JobKind Kind() const { return kind_; }
  const OptionSets& Sets() const { return sets_; }
  const std::filesystem::path& Dir() const { return dir_; }

  // The worker's side.
  void Start();
  void Progress(int rows_done, int rows, int pages);
  void PageRendered(int page);
  // Ends the job. file: done, the download (inside Dir()).
  void Finish(JobState state, std::string message = {}, std::string option = {},
              std::filesystem::path file = {});
  bool CancelRequested() const { return cancel_.load(); }

  // The clients' side.
  void Cancel();
  JobStatus Status() const;
  // The status once its version differs from seen, the job has ended, or
  // timeout passed (whichever first).
  JobStatus WaitChange(uint64_t seen, std::chrono::milliseconds timeout) const;
  // Waits until page is drawn or the job ended (or timeout); true when the
  // page's image is there.
  bool WaitPage(int page, std::chrono::milliseconds timeout) const;
  // The download of a job that is done; empty otherwise.
  std::filesystem::path File() const;
  // Wakes every waiter (the server is stopping).
  void WakeAll() const;

  nlohmann::json StatusJson() const;
  static nlohmann::json ToJson(const Job& job, const JobStatus& status);

  std::chrono::steady_clock::time_point FinishedAt() const;

 private:
  const std::string id_;
  const JobKind kind_;
  const OptionSets sets_;
  const std::filesystem::path dir_;
  std::atomic<bool> cancel_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  JobStatus status_;
  std::filesystem::path file_;
  std::chrono::steady_clock::time_point finished_at_{};
};

// A job cannot be taken now; the message says why (answered with 503).
struct QueueFull {
  std::string message;
};

class JobQueue {
 public:
  struct Limits {
    size_t active = 4;  // queued and running together
    size_t kept = 16;   // finished jobs kept for their files, the latest
    std::chrono::seconds keep_for{15 * 60};
  };
  using Runner = std::function<void(Job&)>;

  // Makes the queue's temporary folder under the system's temporary
  // folder and starts the worker. run prints one job and ends it (Finish);
  // what it throws fails the job with its message.
  JobQueue(Runner run, Limits limits);
  ~JobQueue();  // Shutdown
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // Raises QueueFull when limits.active jobs are waiting or running.
  std::shared_ptr<Job> Submit(JobKind kind, OptionSets sets);
  // Null for an id that is not a job's (any longer).
  std::shared_ptr<Job> Find(const std::string& id) const;
  // Cancels a queued job at once, asks a running one to stop.
  void Cancel(Job& job);
  // Cancels every job, waits for the worker and removes every folder.
  void Shutdown();

  const std::filesystem::path& Root() const { return root_; }

 private:
  void Work();
  void DropOld();  // REQUIRES: mutex_ held

  Runner run_;
  Limits limits_;
  std::filesystem::path root_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> waiting_;
  std::shared_ptr<Job> running_;
  std::map<std::string, std::shared_ptr<Job>> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace nrw::app::serve
