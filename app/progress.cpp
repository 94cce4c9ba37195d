#include "app/progress.h"

#include <csignal>
#include <cstdio>
#include <string>

namespace nrw::app {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;
struct sigaction g_old_int;
struct sigaction g_old_term;

void OnSignal(int) { g_interrupted = 1; }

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
  sigaction(SIGINT, &sa, &g_old_int);
  sigaction(SIGTERM, &sa, &g_old_term);
}

ProgressMonitor::~ProgressMonitor() {
  Finish();
  sigaction(SIGINT, &g_old_int, nullptr);
  sigaction(SIGTERM, &g_old_term, nullptr);
}

bool ProgressMonitor::Interrupted() const { return g_interrupted != 0; }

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
      std::fprintf(stderr, "\r[%s] %d/%d linhas  %.0f linhas/s  restam %s ", bar.c_str(),
                   current, total, rate, FormatSeconds(left).c_str());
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
