// Assertions and scratch space shared by every test suite:
//  - EXPECT_THROW_MSG(statement, exception_type, message): the statement must
//    raise exactly that exception type (or one derived from it) with exactly
//    that what(); no exception, or one of another type, is a failure;
//  - MessageOf<Error>(fn): the what() of the Error that fn raises, for
//    comparing in an EXPECT_EQ or keeping for further checks;
//  - TempDir: a fresh folder under the system's temporary folder, owned by
//    the object and removed with all its content when the object goes (also
//    when a test left it or a file in it read-only);
//  - ScopedEnv: an environment variable set for the life of the object;
//  - ReadFile / WriteFile: a whole file's bytes; Quote: a shell word;
//  - DeadPid: the pid of a process that has ended;
//  - TypeName(FieldType): a column type's name, for failure messages.
// Header only: tests/support holds no .cpp, so it is no test program itself.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nrw/data_set.h"

// Expects statement to throw exception_type with exactly message.
#define EXPECT_THROW_MSG(statement, exception_type, message)                          \
  do {                                                                                \
    try {                                                                             \
      statement;                                                                      \
      ADD_FAILURE() << "no exception from " #statement "; expected: " << (message);   \
    } catch (const exception_type& nrw_test_e_) {                                     \
      EXPECT_EQ(std::string(nrw_test_e_.what()), std::string(message)) << #statement; \
    } catch (const std::exception& nrw_test_e_) {                                     \
      ADD_FAILURE() << "wrong exception type from " #statement ": " << nrw_test_e_.what(); \
    }                                                                                 \
  } while (false)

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

// A fresh temporary folder, removed with its content.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "nrw-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot create a temporary folder from " + pattern);
    path_ = pattern;
  }
  ~TempDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A test may have taken the write permission away to force a failure.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of name inside the folder.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  // Names of the entries of the folder, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable for the life of the object; then puts back
// what was there (or nothing).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (had_) {
      ::setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_, old_;
  bool had_ = false;
};

// The bytes of a file ("" when it cannot be read).
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The pid of a process that has ended (a child that exited and was reaped).
inline long DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// One word for the shell, whatever it holds.
inline std::string Quote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

inline const char* TypeName(FieldType type) {
  switch (type) {
    case FieldType::Integer: return "Integer";
    case FieldType::Float: return "Float";
    case FieldType::DateTime: return "DateTime";
    case FieldType::Text: return "Text";
    case FieldType::Boolean: return "Boolean";
  }
  return "?";
}

}  // namespace nrw::test
