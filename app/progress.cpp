#include "app/progress.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "nrw/messages.h"

namespace nrw::app {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// 0 until a stop is asked for, then the signal's number.
volatile std::sig_atomic_t g_interrupted = 0;
struct sigaction g_old[std::size(kSignals)];
// Written before the print starts and left alone until the monitor ends, so
// the handler may read them.
std::vector<std::string> g_remove_on_hard_stop;

void OnSignal(int signal) {
  if (g_interrupted == 0) {
    g_interrupted = signal;
    return;
  }
  // Asked twice: end now. unlink and _exit are async-signal-safe.
  for (const auto& path : g_remove_on_hard_stop) ::unlink(path.c_str());
  ::_exit(128 + g_interrupted);
}

std::string FormatSeconds(double s) {
  if (s < 0) s = 0;
  int total = static_cast<int>(s + 0.5);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%02d", total / 60, total % 60);
  return buf;
}

}  // namespace

ProgressMonitor::ProgressMonitor(bool show)
    : show_(show), start_(std::chrono::steady_clock::now()), last_draw_(start_) {
  g_interrupted = 0;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &sa, &g_old[i]);
}

ProgressMonitor::~ProgressMonitor() {
  Finish();
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_old[i], nullptr);
  g_remove_on_hard_stop.clear();
}

bool ProgressMonitor::Interrupted() const { return g_interrupted != 0; }

int ProgressMonitor::Signal() const { return g_interrupted; }

int ProgressMonitor::ExitStatus() const { return 128 + g_interrupted; }

void ProgressMonitor::RemoveOnHardStop(std::vector<std::string> paths) {
  // Blocked while the list changes, so the handler never sees it half-built.
  sigset_t block, old;
  sigemptyset(&block);
  for (int s : kSignals) sigaddset(&block, s);
  sigprocmask(SIG_BLOCK, &block, &old);
  g_remove_on_hard_stop = std::move(paths);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool ProgressMonitor::Update(int current, int total) {
  ++calls_;
  if (show_) {
    auto now = std::chrono::steady_clock::now();
    bool last = current >= total;
    if (last || now - last_draw_ >= std::chrono::milliseconds(100)) {
      last_draw_ = now;
      double elapsed = std::chrono::duration<double>(now - start_).count();
      double rate = elapsed > 0 ? current / elapsed : 0;
      double left = rate > 0 && total > current ? (total - current) / rate : 0;
      int width = 30;
      int filled = total > 0 ? static_cast<int>(static_cast<double>(current) / total * width) : width;
      if (filled > width) filled = width;
      std::string bar(filled, '#');
      bar.append(width - filled, '.');
      char rate_text[32];
      std::snprintf(rate_text, sizeof rate_text, "%.0f", rate);
      // TRANSLATORS: the progress bar's figures: rows read of all rows, rows per
      // second and the time left (m:ss).
      const std::string figures =
          Tr("%1/%2 rows  %3 rows/s  %4 left", current, total, rate_text, FormatSeconds(left));
      std::fprintf(stderr, "\r[%s] %s ", bar.c_str(), figures.c_str());
      std::fflush(stderr);
      drawn_ = true;
    }
  }
  return g_interrupted != 0;
}

void ProgressMonitor::Finish() {
  if (drawn_) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
  }
}

}  // namespace nrw::app
