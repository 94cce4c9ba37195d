// Progress display and interrupt handling of a print.
//
// While a ProgressMonitor lives, SIGINT (Ctrl-C) and SIGTERM set a flag
// instead of killing the process; the next progress call answers true so the
// report stops as it is meant to. On a terminal (or when forced) a one-line
// bar on standard error shows rows done, rate and time left.
#pragma once

#include <chrono>

namespace nrw::app {

class ProgressMonitor {
 public:
  // show: draw the bar on standard error.
  explicit ProgressMonitor(bool show);
  ~ProgressMonitor();  // restores the previous signal handlers
  ProgressMonitor(const ProgressMonitor&) = delete;
  ProgressMonitor& operator=(const ProgressMonitor&) = delete;

  // The report's progress callback: true asks the report to stop.
  bool Update(int current, int total);
  bool Interrupted() const;
  // Clears the bar's line (call before printing a message).
  void Finish();
  int Calls() const { return calls_; }

 private:
  bool show_;
  bool drawn_ = false;
  int calls_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace nrw::app
