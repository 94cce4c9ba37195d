// Helpers of the core tests: the message of an expected exception and a
// guard that puts the run's locale back after a test changes it.
#pragma once

#include <string>

#include "nrw/format_settings.h"

namespace nrw::test {

// The what() of the Error that fn raises, or "(no exception)".
template <typename Error, typename Fn>
std::string MessageOf(Fn&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no exception)";
}

// Restores the settings that were current when it was made.
class LocaleGuard {
 public:
  LocaleGuard() : saved_(GetFormatSettings()) {}
  ~LocaleGuard() { SetFormatSettings(saved_); }
  LocaleGuard(const LocaleGuard&) = delete;
  LocaleGuard& operator=(const LocaleGuard&) = delete;

 private:
  FormatSettings saved_;
};

}  // namespace nrw::test
