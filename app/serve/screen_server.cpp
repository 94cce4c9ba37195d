/*
 * Serves the parameter screen over HTTP: the page and its assets, checks of typed values, lookups,
 * and the life of a print from submission through its event stream to its images or file. A guard
 * looks at each request before any route does. Prints go to a job queue; the handlers only submit,
 * find, cancel and watch jobs, sharing them through shared_ptr. Long waits share one counter, so
 * that they cannot take up more than a fixed number of threads. Once stopping_ is set, open event
 * streams end themselves.
 */
#include "app/serve/screen_server.h"

#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/serve/form_page.h"
#include "app/serve/option_values.h"
#include "app/serve/page_assets.h"
#include "app/serve/preview_sink.h"
#include "nrw/exception.h"
#include "nrw/messages.h"

namespace nrw::app::serve {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The routes read this group as matches[1]. A path with anything but 32 lower-case hex digits
// matches no job route and ends as a 404.
constexpr const char* kJobId = "([0-9a-f]{32})";
constexpr auto kPageWait = 30s;
// How long a stream waits for a change before it looks again at stopping_, the heartbeat and
// whether the browser is still there.
constexpr auto kStreamTick = 250ms;
constexpr auto kStreamHeartbeat = 15s;
constexpr size_t kMaxQuery = 200;

void Answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

void Refuse(httplib::Response& res, int status, const std::string& message) {
  Answer(res, status, {{"message", message}});
}

// Counts a long wait (an event stream, a page not drawn yet) against the
// bound while it lasts.
class WaitSlot {
 public:
  explicit WaitSlot(std::atomic<int>& count) : count_(&count) {
    // fetch_add returns the count before the addition: with a bound of 8, the eighth waiter sees 7
    // and gets in, the ninth sees 8 and gives its place back. Adding before comparing keeps two
    // threads from both taking the last place.
    if (count_->fetch_add(1) >= kMaxWaiting) {
      count_->fetch_sub(1);
      count_ = nullptr;
    }
  }
  ~WaitSlot() {
    if (count_) count_->fetch_sub(1);
  }
  WaitSlot(const WaitSlot&) = delete;
  WaitSlot& operator=(const WaitSlot&) = delete;
  bool Taken() const { return count_ != nullptr; }

 private:
  std::atomic<int>* count_;
};

std::string BusyMessage() {
  return Tr("too many pages and event streams are being waited for at once (at most %1); close "
            "other tabs of the screen",
            kMaxWaiting);
}

// The request's body as JSON; answers 400 or 415 and returns false when
// it is none.
bool BodyJson(const httplib::Request& req, httplib::Response& res, json& out) {
  const std::string type = req.get_header_value("Content-Type");
  // Only the start is compared, so "application/json; charset=utf-8" is accepted too.
  if (type.rfind("application/json", 0) != 0) {
    Refuse(res, 415, Tr("expected a JSON body (Content-Type: application/json)"));
    return false;
  }
  // With exceptions off, a syntax error gives a discarded value instead of a throw.
  out = json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (out.is_discarded()) {
    Refuse(res, 400, Tr("the body is not valid JSON"));
    return false;
  }
  return true;
}

json Errors(const std::map<std::string, std::string>& problems) {
  // Starts as an object, so that no problems give {} and not null.
  json errors = json::object();
  for (const auto& [name, message] : problems) errors[name] = message;
  return errors;
}

// The blank line ends the event. dump() without indentation escapes line breaks inside texts, so
// the JSON stays on its one data line.
std::string SseEvent(const json& status) { return "event: status\ndata: " + status.dump() + "\n\n"; }

// What one event stream has sent so far.
struct StreamState {
  std::shared_ptr<Job> job;
  bool first = true;
  // The status last written to the browser; the next one is compared with it.
  JobStatus sent;
  std::chrono::steady_clock::time_point last_write = std::chrono::steady_clock::now();
  std::unique_ptr<WaitSlot> slot;
};

// A file being sent, open from the start so the job's folder may go meanwhile.
struct FileState {
  std::shared_ptr<Job> job;
  std::ifstream in;
};

}  // namespace

// The order matters: the port must be bound before the guard is made, because port 0 becomes a
// real number only then and the allowed hosts contain it; the page needs the guard's token. The
// job function keeps a reference to setup, so setup must outlive the server.
ScreenServer::ScreenServer(const ScreenSetup& setup, const std::string& bind, int port)
    : setup_(setup),
      bind_(bind),
      http_(std::make_unique<httplib::Server>()),
      jobs_([&setup](Job& job) { RunScreenPrint(setup, job); }, JobQueue::Limits{}),
      lookups_(setup.database->Path()),
      page_() {
  // The library takes ownership of the pool. An open event stream holds one of its threads for as
  // long as it lasts.
  http_->new_task_queue = [] { return new httplib::ThreadPool(kHttpThreads); };
  http_->set_payload_max_length(kMaxBody);
  http_->set_read_timeout(10, 0);
  http_->set_write_timeout(30, 0);
  // Cleared so that an error left by an earlier call is not reported as the reason for a failed
  // bind.
  errno = 0;
  if (port == 0) {
    port_ = http_->bind_to_any_port(bind);
  } else {
    port_ = http_->bind_to_port(bind, port) ? port : -1;
  }
  if (port_ <= 0) {
    const std::string reason = errno ? std::strerror(errno) : Tr("the address is not available");
    const std::string address = port ? bind + ":" + std::to_string(port) : bind;
    throw Exception(Tr("Cannot listen on %1: %2", address, reason));
  }
  guard_ = std::make_unique<RequestGuard>(NewToken(), AllowedHosts(bind, port_));
  page_ = FormPage(*setup.definition, guard_->Token(), setup.database->Path());
  Routes();
}

ScreenServer::~ScreenServer() { Stop(); }

std::string ScreenServer::Url() const {
  std::string host = bind_ == "0.0.0.0" ? "127.0.0.1" : bind_ == "::" ? "::1" : bind_;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return "http://" + host + ":" + std::to_string(port_) + "/";
}

// Blocks, serving requests on the port bound in the constructor, until the server is stopped.
bool ScreenServer::Run() { return http_->listen_after_bind(); }

void ScreenServer::Stop() {
  // The first caller does the work and later ones return at once, so the destructor may follow an
  // explicit Stop. The flag is set before anything else so that event streams see it at their next
  // turn and give up their threads.
  if (stopping_.exchange(true)) return;
  jobs_.Shutdown();
  http_->stop();
}

void ScreenServer::Routes() {
  httplib::Server& s = *http_;
  s.set_default_headers({
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
      {"X-Frame-Options", "DENY"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
       "connect-src 'self'; form-action 'none'; frame-ancestors 'none'; base-uri 'none'"},
  });

  // Runs before routing, so the page and its assets pass the guard as well. Unhandled lets the
  // request go on to its route; Handled ends it with the 403.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    RequestFacts facts;
    facts.host = req.get_header_value("Host");
    facts.origin = req.get_header_value("Origin");
    facts.fetch_site = req.get_header_value("Sec-Fetch-Site");
    facts.action = req.path.rfind("/api/", 0) == 0;
    // The browser's image and event stream requests cannot carry a header of their own, hence the
    // parameter. When the header is present it wins, even if empty.
    facts.token = req.has_header("X-NRW-Token") ? req.get_header_value("X-NRW-Token")
                                                 : req.get_param_value("token");
    const std::string refusal = guard_->Refusal(facts);
    if (refusal.empty()) return httplib::Server::HandlerResponse::Unhandled;
    Refuse(res, 403, refusal);
    return httplib::Server::HandlerResponse::Handled;
  });

  s.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request& req, httplib::Response& res) {
    // The library also comes here for error answers the handlers wrote themselves; those have a
    // body and keep their own message.
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    std::string message;
    switch (res.status) {
      case 404: message = Tr("nothing here: %1", req.path); break;
      case 413: message = Tr("the request is larger than %1 bytes", kMaxBody); break;
      default: message = Tr("request refused (HTTP %1)", res.status);
    }
    Refuse(res, res.status, message);
    return httplib::Server::HandlerResponse::Handled;
  }));

  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string message = Tr("the server failed with an exception that is not a standard one");
    try {
      // Rethrowing is the way to get at the text behind an exception_ptr; anything not derived
      // from std::exception keeps the general message.
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
    }
    Refuse(res, 500, message);
  });

  s.Get("/", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(page_, "text/html; charset=utf-8");
  });
  s.Get("/app.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kScreenJs, "text/javascript; charset=utf-8");
  });
  s.Get("/app.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kScreenCss, "text/css; charset=utf-8");
  });
  // Browsers ask for this unprompted; an empty answer spares them a 404.
  s.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });

  s.Post("/api/check", [this](const httplib::Request& req, httplib::Response& res) {
    json body;
    if (!BodyJson(req, res, body)) return;
    try {
      const OptionSets sets = ReadValues(*setup_.definition, body);
      const auto problems = ValueProblems(*setup_.definition, sets);
      // Values that were read but do not pass give 422 with a message per option; a body whose
      // values cannot be read at all gives 400 below.
      Answer(res, problems.empty() ? 200 : 422, {{"errors", Errors(problems)}});
    } catch (const BadRequest& e) {
      Refuse(res, 400, e.message);
    }
  });

  s.Get("/api/companies", [this](const httplib::Request&, httplib::Response& res) {
    json list = json::array();
    for (const Company& c : lookups_.Companies()) list.push_back({{"code", c.code}, {"name", c.name}});
    Answer(res, 200, {{"companies", list}});
  });

  s.Get("/api/contracts", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string q = req.get_param_value("q");
    // The length is counted in bytes, so accented letters in UTF-8 use up more than one each.
    if (q.size() > kMaxQuery) {
      Refuse(res, 400, Tr("the search text is longer than %1 bytes", kMaxQuery));
      return;
    }
    json list = json::array();
    for (const ContractMatch& c : lookups_.FindContracts(q, kContractsShown)) {
      list.push_back({{"company", c.company}, {"company_name", c.company_name},
                      {"contract", c.contract}, {"employee", c.employee},
                      {"receipts", c.receipts}});
    }
    Answer(res, 200, {{"contracts", list}});
  });

  s.Post("/api/jobs", [this](const httplib::Request& req, httplib::Response& res) {
    json body;
    if (!BodyJson(req, res, body)) return;
    // The type is tested before get, which would throw on a number or a list. A missing or wrong
    // "kind" becomes an empty text and falls through to the 400.
    const std::string kind = body.is_object() && body.contains("kind") && body["kind"].is_string()
                                 ? body["kind"].get<std::string>()
                                 : std::string();
    JobKind k;
    if (kind == "preview") k = JobKind::kPreview;
    else if (kind == "pdf") k = JobKind::kPdf;
    else if (kind == "zip") k = JobKind::kZip;
    else {
      Refuse(res, 400, Tr("\"kind\" must be \"preview\", \"pdf\" or \"zip\""));
      return;
    }
    try {
      OptionSets sets = ReadValues(*setup_.definition, body);
      // Checked again here, since a client may submit without having asked /api/check; nothing
      // with a known problem reaches the queue.
      const auto problems = ValueProblems(*setup_.definition, sets);
      if (!problems.empty()) {
        Answer(res, 422, {{"errors", Errors(problems)}});
        return;
      }
      std::shared_ptr<Job> job = jobs_.Submit(k, std::move(sets));
      // 202 because the print is only accepted here; its outcome is learned from the status or the
      // event stream.
      Answer(res, 202, job->StatusJson());
    } catch (const BadRequest& e) {
      Refuse(res, 400, e.message);
    } catch (const QueueFull& e) {
      Refuse(res, 503, e.message);
    }
  });

  // Writes the 404 itself when it returns null, so callers just return. The handlers capture it by
  // value because they outlive this function.
  auto find = [this](const httplib::Request& req, httplib::Response& res) -> std::shared_ptr<Job> {
    std::shared_ptr<Job> job = jobs_.Find(req.matches[1]);
    if (!job) {
      Refuse(res, 404,
             Tr("no print %1 (it ended long ago, or never was)", std::string(req.matches[1])));
    }
    return job;
  };

  s.Get(std::string("/api/jobs/") + kJobId, [find](const httplib::Request& req, httplib::Response& res) {
    if (auto job = find(req, res)) Answer(res, 200, job->StatusJson());
  });

  s.Post(std::string("/api/jobs/") + kJobId + "/cancel",
         [this, find](const httplib::Request& req, httplib::Response& res) {
           if (auto job = find(req, res)) {
             jobs_.Cancel(*job);
             Answer(res, 200, job->StatusJson());
           }
         });

  s.Get(std::string("/api/jobs/") + kJobId + "/events",
        [this, find](const httplib::Request& req, httplib::Response& res) {
          auto job = find(req, res);
          if (!job) return;
          auto state = std::make_shared<StreamState>();
          state->job = job;
          // The slot lives in the shared state because the stream goes on after this handler
          // returns. The callback that runs when the response ends frees it, whether the print
          // finished or the browser left.
          state->slot = std::make_unique<WaitSlot>(waiting_);
          if (!state->slot->Taken()) {
            Refuse(res, 503, BusyMessage());
            return;
          }
          // Asks proxies that know this header, such as nginx, to pass events on at once instead
          // of buffering them.
          res.set_header("X-Accel-Buffering", "no");
          // The library calls the provider again and again until it calls done or returns false;
          // each call sends at most one event or heartbeat.
          res.set_chunked_content_provider(
              "text/event-stream", [this, state](size_t, httplib::DataSink& sink) {
                if (stopping_) {
                  sink.done();
                  return true;
                }
                // The first turn does not wait, so a browser that connects late or reconnects gets
                // the present state at once.
                const JobStatus s = state->first ? state->job->Status()
                                                 : state->job->WaitChange(state->sent.version, kStreamTick);
                // The counters are compared besides the version, so progress in rows or pages
                // alone is also sent.
                const bool changed = state->first || s.version != state->sent.version ||
                                     s.rows_done != state->sent.rows_done || s.pages != state->sent.pages ||
                                     s.rows != state->sent.rows;
                const auto now = std::chrono::steady_clock::now();
                if (changed) {
                  const std::string event = SseEvent(Job::ToJson(*state->job, s));
                  if (!sink.write(event.data(), event.size())) return false;
                  state->first = false;
                  state->sent = s;
                  state->last_write = now;
                } else if (now - state->last_write > kStreamHeartbeat) {
                  static const std::string kBeat = ": still here\n\n";
                  if (!sink.write(kBeat.data(), kBeat.size())) return false;
                  state->last_write = now;
                } else if (!sink.is_writable()) {
                  return false;
                }
                // By now the final status has been sent, in this turn or an earlier one, so
                // closing loses nothing.
                if (IsFinal(s.state)) sink.done();
                return true;
              },
              [state](bool) { state->slot.reset(); });
        });

  s.Get(std::string("/api/jobs/") + kJobId + "/pages/([0-9]{1,6})",
        [this, find](const httplib::Request& req, httplib::Response& res) {
          auto job = find(req, res);
          if (!job) return;
          // The route allows at most six digits, so stoi cannot overflow; "0" gets this far and is
          // refused by the range check below.
          const int page = std::stoi(req.matches[2]);
          if (job->Kind() != JobKind::kPreview) {
            Refuse(res, 404, Tr("print %1 is no preview", job->Id()));
            return;
          }
          if (page < 1 || page > kPreviewPages) {
            Refuse(res, 404, Tr("the preview shows pages 1 to %1, not %2", kPreviewPages, page));
            return;
          }
          // Pages are drawn in order, so a count of 5 means that pages 1 to 5 are there. A page
          // already drawn needs no wait slot.
          bool drawn = job->Status().rendered >= page;
          if (!drawn) {
            WaitSlot slot(waiting_);
            if (!slot.Taken()) {
              Refuse(res, 503, BusyMessage());
              return;
            }
            // Holds this thread until the page is drawn or the wait gives up; the slot is freed at
            // the end of this block.
            drawn = job->WaitPage(page, kPageWait);
          }
          if (!drawn) {
            const JobStatus st = job->Status();
            // Once the print has ended no further page will come: page 5 of a preview with 3 gets
            // 404. While it still runs, 503 tells the browser to ask again.
            if (IsFinal(st.state)) {
              Refuse(res, 404, Tr("the preview has %1 pages, not %2", st.rendered, page));
            } else {
              Refuse(res, 503, Tr("page %1 is not drawn yet; ask again", page));
            }
            return;
          }
          std::ifstream in(PreviewSink::PagePath(job->Dir().string(), page), std::ios::binary);
          std::ostringstream png;
          png << in.rdbuf();
          // The file can vanish between the count above and the opening, for example when the
          // job's folder is removed; a failed open shows here.
          if (!in) {
            Refuse(res, 410, Tr("the preview of print %1 is gone", job->Id()));
            return;
          }
          res.set_content(png.str(), "image/png");
        });

  s.Get(std::string("/api/jobs/") + kJobId + "/file",
        [find](const httplib::Request& req, httplib::Response& res) {
          auto job = find(req, res);
          if (!job) return;
          const std::filesystem::path file = job->File();
          // A job without a file is one that has not finished, or that ended without a download;
          // the state's name in the message tells which.
          if (job->Kind() == JobKind::kPreview || file.empty()) {
            Refuse(res, 409, Tr("print %1 has no file to download (%2)", job->Id(),
                                JobStateName(job->Status().state)));
            return;
          }
          auto state = std::make_shared<FileState>();
          state->job = job;
          state->in.open(file, std::ios::binary);
          std::error_code ec;
          const auto size = std::filesystem::file_size(file, ec);
          // The size becomes the length of the answer, so both the opening and the size must
          // succeed before any header is sent.
          if (!state->in || ec) {
            Refuse(res, 410, Tr("the file of print %1 is gone", job->Id()));
            return;
          }
          const bool pdf = job->Kind() == JobKind::kPdf;
          res.set_header("Content-Disposition", std::string("attachment; filename=\"") +
                                                    (pdf ? kPdfName : kZipName) + "\"");
          // Called repeatedly with the offset reached and the bytes still due: a file of 150000
          // bytes goes out as 65536, 65536 and 18928.
          res.set_content_provider(
              size, pdf ? "application/pdf" : "application/zip",
              [state](size_t offset, size_t length, httplib::DataSink& sink) {
                char buffer[64 * 1024];
                state->in.seekg(static_cast<std::streamoff>(offset));
                const size_t want = std::min(length, sizeof buffer);
                state->in.read(buffer, static_cast<std::streamsize>(want));
                const auto got = static_cast<size_t>(state->in.gcount());
                // No bytes where some were due means the file is shorter than announced; false
                // ends the transfer instead of asking for ever.
                if (got == 0) return false;
                return sink.write(buffer, got);
              });
        });
}

}  // namespace nrw::app::serve
