// Live report registry: a mutex-protected set of addresses. Reports may be
// created on any thread, so every access takes the lock.
#include "platform/report/live_reports.h"

#include <mutex>
#include <unordered_set>

#include "nrw/base_dll.h"

namespace nrw {

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_set<const void*> live;
};

// Built on first use, which is before the first report completes its
// construction, so it outlives every report, static ones included.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

namespace report_detail {

void RegisterLiveReport(const void* report) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.live.insert(report);
}

void UnregisterLiveReport(const void* report) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.live.erase(report);
}

}  // namespace report_detail

bool IsLiveReport(const void* p) {
  if (p == nullptr) return false;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return r.live.count(p) != 0;
}

}  // namespace nrw
