// Progress display and interrupt handling of a print.
//
// While a ProgressMonitor lives, SIGINT (Ctrl-C), SIGTERM and SIGHUP set a
// flag instead of killing the process: the next progress call answers true
// so the report stops as it is meant to, and the report engine refuses to
// print further bands (StopRequested), so no loop of the print runs on. A
// second of these signals ends the process at once with the stop's exit
// status, after deleting the temporary files named by RemoveOnHardStop.
// On a terminal (or when forced) a one-line bar on standard error shows rows
// done, rate and time left.
#pragma once

#include <chrono>
#include <string>
#include <vector>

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
  // Interrupted: the signal that asked for the stop (SIGINT, SIGTERM, SIGHUP).
  int Signal() const;
  // The exit status of a print stopped by Signal(): 128 + the signal number
  // (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP).
  int ExitStatus() const;
  // Files a second signal deletes before the process ends (the temporary
  // files of the outputs). Call once, before the print starts.
  void RemoveOnHardStop(std::vector<std::string> paths);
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
