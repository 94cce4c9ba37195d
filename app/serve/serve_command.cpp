#include "app/serve/serve_command.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "app/option_check.h"
#include "app/plugin_loader.h"
#include "app/print_command.h"
#include "app/serve/database_session.h"
#include "app/serve/request_guard.h"
#include "app/serve/screen_print.h"
#include "app/serve/screen_server.h"
#include "nrw/messages.h"
#include "platform/report/definition.h"

namespace nrw::app {
namespace {

// SIGINT, SIGTERM and SIGHUP, blocked in every thread and taken by one that
// waits for them (so no thread is interrupted in the middle of a print).
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, sig);
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
    ::signal(SIGPIPE, SIG_IGN);  // a browser that went away is an error of one write
  }
  ~StopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Waits for one of the signals; returns it.
  int Wait() const {
    int sig = 0;
    sigwait(&set_, &sig);
    return sig;
  }

 private:
  sigset_t set_;
  sigset_t previous_;
};

}  // namespace

int RunServe(const ServeOptions& options) {
  serve::ScreenSetup setup;
  setup.definition = LoadDefinition(options.report.empty() ? DefaultReportPath() : options.report);
  CheckOptions(*setup.definition, {});  // the declared defaults
  setup.plugin = std::make_unique<PluginLoader>(options.plugin.empty() ? DefaultPluginPath()
                                                                       : options.plugin);
  setup.database = std::make_unique<serve::DatabaseSession>(options.db);

  StopSignals signals;  // before any thread starts, so every thread has them blocked
  serve::ScreenServer server(setup, options.bind, options.port);
  if (!serve::IsLoopback(options.bind)) {
    std::fprintf(stderr, "%s\n",
                 Tr("nrw-report serve: listening on %1, reachable from other machines",
                    options.bind)
                     .c_str());
  }
  std::printf("%s\n", server.Url().c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n",
               Tr("nrw-report serve: the parameter screen is at %1 (Ctrl-C stops)", server.Url())
                   .c_str());

  std::atomic<int> stopped_by{0};
  std::thread waiter([&] {
    stopped_by = signals.Wait();
    server.Stop();
  });
  const bool listened = server.Run();
  if (stopped_by == 0) {
    // Listening ended by itself: wake the waiter with a signal of its own.
    pthread_kill(waiter.native_handle(), SIGTERM);
  }
  waiter.join();
  server.Stop();
  if (!listened && stopped_by == 0) {
    std::fprintf(stderr, "%s\n", Tr("nrw-report serve: the server stopped listening").c_str());
    return 1;
  }
  std::fprintf(stderr, "%s\n",
               Tr("nrw-report serve: stopped by %1; the files of its prints are removed",
                  strsignal(stopped_by.load()))
                   .c_str());
  return 0;
}

}  // namespace nrw::app
