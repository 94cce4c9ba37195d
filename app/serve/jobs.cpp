/*
 * Runs prints one at a time on a worker thread and keeps their results for a while. Submit makes a
 * Job with its own folder and queues it; Work takes it, calls the runner and makes sure it ends in
 * a final state. Other threads follow a Job through its status, whose version grows with the
 * changes that waiters should see. The queue and each Job have their own mutex; where both are
 * held, the queue's is taken first, and no Job method takes the queue's, so the two cannot
 * deadlock.
 */
#include "app/serve/jobs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <utility>

#include "app/serve/request_guard.h"
#include "nrw/exception.h"
#include "nrw/messages.h"

namespace nrw::app::serve {

namespace fs = std::filesystem;

const char* JobKindName(JobKind kind) {
  switch (kind) {
    case JobKind::kPreview: return "preview";
    case JobKind::kPdf: return "pdf";
    case JobKind::kZip: return "zip";
  }
  return "";
}

const char* JobStateName(JobState state) {
  switch (state) {
    case JobState::kQueued: return "queued";
    case JobState::kRunning: return "running";
    case JobState::kDone: return "done";
    case JobState::kEmpty: return "empty";
    case JobState::kFailed: return "failed";
    case JobState::kCancelled: return "cancelled";
  }
  return "";
}

bool IsFinal(JobState state) {
  return state != JobState::kQueued && state != JobState::kRunning;
}

// ------------------------------------------------------------------ Job

Job::Job(std::string id, JobKind kind, OptionSets sets, fs::path dir)
    : id_(std::move(id)), kind_(kind), sets_(std::move(sets)), dir_(std::move(dir)) {}

// The folder lives as long as the last shared_ptr to the Job, so a caller still holding one keeps
// its files after the queue has dropped it. The error code form keeps the destructor from
// throwing.
Job::~Job() {
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void Job::Start() {
  std::lock_guard lock(mutex_);
  status_.state = JobState::kRunning;
  ++status_.version;
  changed_.notify_all();
}

// Leaves the version alone and wakes nobody, so row counts reach a waiter with the next page, the
// end or its timeout.
void Job::Progress(int rows_done, int rows, int pages) {
  std::lock_guard lock(mutex_);
  status_.rows_done = rows_done;
  status_.rows = rows;
  status_.pages = pages;
}

void Job::PageRendered(int page) {
  std::lock_guard lock(mutex_);
  // max keeps the count from going back: page 3 followed by page 2 leaves it at 3.
  status_.rendered = std::max(status_.rendered, page);
  status_.pages = std::max(status_.pages, page);
  ++status_.version;
  changed_.notify_all();
}

void Job::Finish(JobState state, std::string message, std::string option, fs::path file) {
  std::lock_guard lock(mutex_);
  // The first final state stands. Work and Shutdown rely on this when they call Finish on a Job
  // that may have ended already.
  if (IsFinal(status_.state)) return;
  status_.state = state;
  status_.message = std::move(message);
  status_.option = std::move(option);
  if (state == JobState::kDone && !file.empty()) {
    std::error_code ec;
    status_.bytes = fs::file_size(file, ec);
    file_ = std::move(file);
  }
  // The last Progress call may have come before the final row, so a finished print is set to its
  // full count.
  if (state == JobState::kDone) status_.rows_done = status_.rows;
  finished_at_ = std::chrono::steady_clock::now();
  ++status_.version;
  changed_.notify_all();
}

// Only raises the flag; the state changes when the queue or the runner acts on it.
void Job::Cancel() { cancel_ = true; }

JobStatus Job::Status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

// The caller passes the version it last saw. If it saw 4 and the Job is at 5 by now, this returns
// at once, so no change is lost between two calls. On a timeout it returns the current status, and
// a final state never waits.
JobStatus Job::WaitChange(uint64_t seen, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout,
                    [&] { return status_.version != seen || IsFinal(status_.state); });
  return status_;
}

bool Job::WaitPage(int page, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout,
                    [&] { return status_.rendered >= page || IsFinal(status_.state); });
  // False means a timeout or a Job that ended with fewer pages, such as page 5 of a print that
  // rendered 3.
  return status_.rendered >= page;
}

fs::path Job::File() const {
  std::lock_guard lock(mutex_);
  return status_.state == JobState::kDone ? file_ : fs::path();
}

void Job::WakeAll() const {
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

std::chrono::steady_clock::time_point Job::FinishedAt() const {
  std::lock_guard lock(mutex_);
  return finished_at_;
}

nlohmann::json Job::ToJson(const Job& job, const JobStatus& s) {
  nlohmann::json j = {{"id", job.Id()},
                      {"kind", JobKindName(job.Kind())},
                      {"state", JobStateName(s.state)},
                      {"rows_done", s.rows_done},
                      {"rows", s.rows},
                      {"pages", s.pages},
                      {"rendered", s.rendered}};
  if (!s.message.empty()) j["message"] = s.message;
  if (!s.option.empty()) j["option"] = s.option;
  if (s.state == JobState::kDone && job.Kind() != JobKind::kPreview) j["bytes"] = s.bytes;
  return j;
}

nlohmann::json Job::StatusJson() const { return ToJson(*this, Status()); }

// ------------------------------------------------------------- JobQueue

JobQueue::JobQueue(Runner run, Limits limits) : run_(std::move(run)), limits_(limits) {
  std::string pattern = (fs::temp_directory_path() / "nrw-serve-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the string itself, so pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw Exception(Tr("Cannot create a temporary folder from '%1'", pattern));
  }
  root_ = pattern;
  // Started last, once the root folder exists.
  worker_ = std::thread([this] { Work(); });
}

JobQueue::~JobQueue() { Shutdown(); }

std::shared_ptr<Job> JobQueue::Submit(JobKind kind, OptionSets sets) {
  std::lock_guard lock(mutex_);
  if (stopping_) throw QueueFull{Tr("the server is stopping")};
  DropOld();
  // Counts the running print too: with a limit of 3, one running and two waiting refuse the next.
  const size_t active = waiting_.size() + (running_ ? 1 : 0);
  if (active >= limits_.active) {
    throw QueueFull{TrN("there is %1 print waiting or running already; wait for it to end or "
                        "cancel it",
                        "there are %1 prints waiting or running already; wait for one to end or "
                        "cancel it",
                        active, active)};
  }
  const std::string id = NewToken(16);
  const fs::path dir = root_ / id;
  // Mode 0700 lets only the user running the server enter the folder.
  if (::mkdir(dir.c_str(), 0700) != 0) {
    throw Exception(Tr("Cannot create the folder of a print under '%1'", root_.string()));
  }
  auto job = std::make_shared<Job>(id, kind, std::move(sets), dir);
  jobs_[id] = job;
  waiting_.push_back(job);
  wake_.notify_all();
  return job;
}

std::shared_ptr<Job> JobQueue::Find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(id);
  return it == jobs_.end() ? nullptr : it->second;
}

void JobQueue::Cancel(Job& job) {
  // The flag is raised before the queue is searched, so a Job that Work has just taken still sees
  // it. One still waiting is removed and ended here, without waiting for the worker.
  job.Cancel();
  std::lock_guard lock(mutex_);
  auto it = std::find_if(waiting_.begin(), waiting_.end(),
                         [&](const std::shared_ptr<Job>& j) { return j.get() == &job; });
  if (it != waiting_.end()) {
    waiting_.erase(it);
    job.Finish(JobState::kCancelled);
  }
}

// Must be called with mutex_ held, as Submit does. Finished Jobs past keep_for go first, then the
// oldest of those left over the kept count. Waiting and running Jobs are not touched.
void JobQueue::DropOld() {
  const auto now = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<Job>> finished;
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    const JobStatus s = it->second->Status();
    if (IsFinal(s.state) && now - it->second->FinishedAt() > limits_.keep_for) {
      it = jobs_.erase(it);
      continue;
    }
    if (IsFinal(s.state)) finished.push_back(it->second);
    ++it;
  }
  if (finished.size() <= limits_.kept) return;
  std::sort(finished.begin(), finished.end(), [](const auto& a, const auto& b) {
    return a->FinishedAt() < b->FinishedAt();
  });
  // With 5 finished and 2 kept, i runs over 0, 1 and 2, the three that ended first.
  for (size_t i = 0; i + limits_.kept < finished.size(); ++i) jobs_.erase(finished[i]->Id());
}

void JobQueue::Work() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      job = waiting_.front();
      waiting_.pop_front();
      // Set under the same lock as the pop, so Submit never finds the Job in neither place.
      running_ = job;
    }
    if (job->CancelRequested()) {
      job->Finish(JobState::kCancelled);
    } else {
      job->Start();
      try {
        run_(*job);
        job->Finish(JobState::kFailed, Tr("the print ended without a result"));  // no-op when ended
      } catch (const std::exception& e) {
        // An exception leaving the thread would end the whole program, so each one becomes a
        // failed Job and the loop goes on.
        job->Finish(JobState::kFailed, e.what());
      } catch (...) {
        job->Finish(JobState::kFailed,
                    Tr("the print failed with an exception that is not a standard one"));
      }
    }
    std::lock_guard lock(mutex_);
    running_.reset();
  }
}

void JobQueue::Shutdown() {
  std::vector<std::shared_ptr<Job>> all;
  {
    std::lock_guard lock(mutex_);
    // A second call, such as the destructor's after an explicit Shutdown, finds the worker joined
    // and returns.
    if (stopping_ && !worker_.joinable()) return;
    stopping_ = true;
    for (auto& [id, job] : jobs_) all.push_back(job);
    wake_.notify_all();
  }
  for (auto& job : all) {
    job->Cancel();
    job->WakeAll();
  }
  // Joined without holding mutex_, which Work needs to finish its round.
  if (worker_.joinable()) worker_.join();
  // Ends the Jobs that never ran; those already final keep their state.
  for (auto& job : all) job->Finish(JobState::kCancelled);
  {
    std::lock_guard lock(mutex_);
    waiting_.clear();
    running_.reset();
    jobs_.clear();
  }
  // Releases the last references held here, so the Jobs remove their own folders before the root
  // goes.
  all.clear();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

}  // namespace nrw::app::serve
