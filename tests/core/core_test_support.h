// Helpers of the core tests: a guard that puts the run's locale back after a
// test changes it, and (from support/gtest_extra.h) test::MessageOf, the
// message of an expected exception.
#pragma once

#include <string>

#include "nrw/format_settings.h"
#include "support/gtest_extra.h"

namespace nrw::test {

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
