// A demo database of the generator, made once for a whole test suite:
// DemoSuite<employees, seed> holds it in db_. With install (the default)
// every test runs with it as the run's default connection, opened
// read-only; without, tests look into the file behind the platform's back.
// Header only: tests/support holds no .cpp, so it is no test program itself.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/receipt/demo_data.h"
#include "support/test_db.h"

namespace nrw::test {

template <int kEmployees, unsigned kSeed, bool kInstall = true>
class DemoSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = std::make_unique<TestDb>(TestDb::MadeBy(
        [](const std::string& path) { nrw::CreateDemoDatabase(path, kEmployees, kSeed); }));
  }
  static void TearDownTestSuite() { db_.reset(); }
  void SetUp() override {
    ASSERT_NE(db_, nullptr) << "the demo database was not made";
    if (kInstall) db_->Install(/*read_only=*/true);
  }
  void TearDown() override {
    if (kInstall && db_) db_->Uninstall();
  }

  static inline std::unique_ptr<TestDb> db_;
};

}  // namespace nrw::test
