#include "platform/render/output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/core/output_file.h"

namespace nrw::render {

namespace fs = std::filesystem;

namespace {

// The folder open for a sync; raises ReportError naming it.
int OpenFolder(const std::string& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    throw ReportError(nrw::Tr("Cannot write folder '%1': %2", dir, std::strerror(errno)));
  }
  return fd;
}

[[noreturn]] void SyncFailed(const std::string& dir, int fd, int error) {
  ::close(fd);
  throw ReportError(nrw::Tr("Cannot write folder '%1': %2", dir, std::strerror(error)));
}

}  // namespace

void SyncFileSystemsOf(const std::vector<std::string>& dirs) {
  std::set<dev_t> synced;
  for (const std::string& dir : dirs) {
    const int fd = OpenFolder(dir);
    struct stat st {};
    if (::fstat(fd, &st) != 0) SyncFailed(dir, fd, errno);
    if (synced.insert(st.st_dev).second && ::syncfs(fd) != 0) SyncFailed(dir, fd, errno);
    ::close(fd);
  }
}

void SyncFolders(const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    const int fd = OpenFolder(dir);
    if (::fsync(fd) != 0 && errno != EINVAL) SyncFailed(dir, fd, errno);
    ::close(fd);
  }
}

OutputFolder::OutputFolder(std::string dir, std::string kind, std::string prefix,
                           std::string suffix, bool shared)
    : dir_(std::move(dir)), shared_(shared), kind_(std::move(kind)), prefix_(std::move(prefix)),
      suffix_(std::move(suffix)) {
  if (dir_ == kStandardOutput) {
    throw ReportError(
        nrw::Tr("Cannot write folder '-': standard output takes one file, not a folder"));
  }
  std::error_code ec;
  for (fs::path p = fs::path(dir_).lexically_normal(); !p.empty() && p != p.root_path();
       p = p.parent_path()) {
    if (p.filename().empty()) continue;  // a trailing "/"
    if (fs::exists(fs::symlink_status(p, ec))) break;
    created_.push_back(p.string());
  }
  fs::create_directories(dir_, ec);
  if (ec || !fs::is_directory(dir_, ec)) {
    throw ReportError(nrw::Tr("Cannot create folder '%1': %2", dir_,
                              ec ? ec.message() : nrw::Tr("not a folder")));
  }
  if (shared_) return;
  RemoveStaleTemporaries(dir_);
  // What is there now: a name that was not needs no look-up to be made.
  if (DIR* d = ::opendir(dir_.c_str())) {
    errno = 0;
    while (const dirent* entry = ::readdir(d)) present_.insert(entry->d_name);
    listed_ = errno == 0;
    ::closedir(d);
  }
}

bool OutputFolder::WasAbsent(const std::string& name) const {
  return listed_ && !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string::npos && !present_.count(name);
}

OutputFolder::~OutputFolder() = default;

void OutputFolder::Abandon() noexcept {
  if (put_in_place_) return;
  for (const std::string& dir : created_) {
    std::error_code ec;
    if (!fs::remove(dir, ec)) break;  // not empty (or gone): kept from here up
  }
  created_.clear();
}

std::string OutputFolder::PathOf(const std::string& name) const {
  return (fs::path(dir_) / name).string();
}

std::string OutputFolder::ManifestPath() const { return PathOf(".nrw-report-" + kind_); }

std::vector<std::string> OutputFolder::ReadManifest() const {
  std::vector<std::string> names;
  std::ifstream in(ManifestPath());
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') names.push_back(line);
  }
  return names;
}

std::unique_ptr<OutputFile> OutputFolder::MakeManifest(
    const std::vector<std::string>& names) const {
  auto file = std::make_unique<OutputFile>(ManifestPath());
  file->Write("# Files the last print wrote here; the next print replaces them.\n");
  for (const std::string& name : names) file->Write(name + "\n");
  return file;
}

void OutputFolder::WriteManifest(const std::vector<std::string>& names) const {
  MakeManifest(names)->Commit();
}

bool OutputFolder::Removable(const std::string& name) const {
  if (name.size() < prefix_.size() + suffix_.size()) return false;
  if (name.find('/') != std::string::npos || name == "." || name == "..") return false;
  if (name.compare(0, prefix_.size(), prefix_) != 0) return false;
  if (name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) != 0) return false;
  std::error_code ec;
  return fs::symlink_status(PathOf(name), ec).type() == fs::file_type::regular;
}

void OutputFolder::Commit(const std::vector<std::string>& names,
                          const std::function<void()>& rename_files) {
  Install(names, rename_files);
  Settle();
}

void OutputFolder::Install(const std::vector<std::string>& names,
                           const std::function<void()>& rename_files) {
  put_in_place_ = true;
  if (shared_) {
    rename_files();
    return;
  }
  const std::set<std::string> current(names.begin(), names.end());
  std::vector<std::string> stale;
  for (const std::string& name : ReadManifest()) {
    if (!current.count(name) &&
        std::find(stale.begin(), stale.end(), name) == stale.end()) {
      stale.push_back(name);
    }
  }
  std::vector<std::string> both = names;
  both.insert(both.end(), stale.begin(), stale.end());
  auto manifest = MakeManifest(both);
  manifest->Install();
  installed_ = std::move(manifest);
  names_ = names;
  stale_ = std::move(stale);
  try {
    rename_files();
  } catch (...) {
    Revert();
    throw;
  }
}

bool OutputFolder::Revert() noexcept {
  if (!installed_) return true;
  const bool ok = installed_->Revert();
  installed_.reset();
  return ok;
}

void OutputFolder::Settle() noexcept {
  if (!installed_) return;
  installed_->Settle();
  installed_.reset();
  std::vector<std::string> kept = names_;
  for (const std::string& name : stale_) {
    if (!Removable(name)) continue;  // not ours (or gone): never listed again
    std::error_code ec;
    if (!fs::remove(PathOf(name), ec) && ec) kept.push_back(name);
  }
  try {
    WriteManifest(kept);
  } catch (...) {
    // The files are in place; the manifest of step 1 still lists every
    // file of both runs, so the next run removes what is stale.
  }
}

}  // namespace nrw::render
