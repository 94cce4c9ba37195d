// The parameter screen's HTTP server (cpp-httplib): the page, its script
// and style, and the actions under /api/, each answered in JSON unless it
// is an image, a file or an event stream.
//
//   GET  /                          the page (the token in a meta element)
//   GET  /app.js, /app.css
//   POST /api/check                 {"values":{...}} -> {"errors":{name: message}}
//   GET  /api/companies             -> {"companies":[{"code","name"}]}
//   GET  /api/contracts?q=TEXT      -> {"contracts":[{"company","company_name",
//                                       "contract","employee","receipts"}]}
//   POST /api/jobs                  {"kind":"preview"|"pdf"|"zip","values":{...}}
//                                   -> 202 the job's status, 422 {"errors"}, 503
//   GET  /api/jobs/ID               the job's status
//   GET  /api/jobs/ID/events        the status as server-sent events ("status"),
//                                   one per change, until the job ends
//   GET  /api/jobs/ID/pages/N       preview page N as PNG (waits for it)
//   GET  /api/jobs/ID/file          the PDF or ZIP of a job that is done
//   POST /api/jobs/ID/cancel
//
// Safe by default: every request passes the RequestGuard (host, origin,
// token); request bodies are at most kMaxBody bytes; at most kMaxWaiting
// event streams and page waits at once; jobs bounded by the JobQueue. No
// text of a request is ever used as a path: jobs are found by their id in
// the queue's table, files have the server's names inside the job's folder.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "app/serve/jobs.h"
#include "app/serve/lookups.h"
#include "app/serve/request_guard.h"
#include "app/serve/screen_print.h"

namespace httplib {
class Server;
}

namespace nrw::app::serve {

inline constexpr size_t kMaxBody = 64 * 1024;
inline constexpr int kMaxWaiting = 8;
inline constexpr int kHttpThreads = 16;
inline constexpr size_t kContractsShown = 20;

class ScreenServer {
 public:
  // Binds bind:port (port 0: a free one). Raises nrw::Exception naming the
  // address when it cannot listen there.
  ScreenServer(const ScreenSetup& setup, const std::string& bind, int port);
  ~ScreenServer();
  ScreenServer(const ScreenServer&) = delete;
  ScreenServer& operator=(const ScreenServer&) = delete;

  int Port() const { return port_; }
  // http://ADDR:PORT/ (127.0.0.1 for a server listening on every address).
  std::string Url() const;

  // Serves until Stop. Returns false when listening failed.
  bool Run();
  // Cancels the prints, removes their files and ends Run. Any thread.
  void Stop();

 private:
  void Routes();

  const ScreenSetup& setup_;
  std::string bind_;
  int port_ = 0;
  std::unique_ptr<httplib::Server> http_;
  std::unique_ptr<RequestGuard> guard_;
  JobQueue jobs_;
  Lookups lookups_;
  std::string page_;
  std::atomic<int> waiting_{0};
  std::atomic<bool> stopping_{false};
};

}  // namespace nrw::app::serve
