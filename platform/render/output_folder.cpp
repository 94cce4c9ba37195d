/*
 * Installs a run's files into a folder together with a manifest of their names, and undoes that
 * when a step fails. The constructor picks the way: a missing folder may be staged beside its
 * final place, otherwise the folder is created at once. The caller then writes to the paths of
 * WritePathOf and calls Install, followed by Settle to keep the result or Revert to drop it;
 * Abandon serves a run that never got to Install. How far a run came is held in staging_,
 * staging_placed_, put_in_place_ and installed_, which the undo steps read.
 */
#include "platform/render/output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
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
  // O_DIRECTORY makes the open fail on anything but a folder, and reading rights are enough for
  // the syncs.
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    throw ReportError(nrw::Tr("Cannot write folder '%1': %2", dir, std::strerror(errno)));
  }
  return fd;
}

// The error comes in as a value because close may overwrite errno.
[[noreturn]] void SyncFailed(const std::string& dir, int fd, int error) {
  ::close(fd);
  throw ReportError(nrw::Tr("Cannot write folder '%1': %2", dir, std::strerror(error)));
}

// renameat2's RENAME_NOREPLACE: never over a folder that appeared meanwhile
// (a plain rename replaces an empty one). 0 or the error.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These two codes mean that the flag is not supported here; any other, EEXIST included, is the
  // real answer.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without it: the check and the rename are not one step.
  struct stat st {};
  // lstat, so that a symlink pointing nowhere also counts as taken.
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The staging folders of name in parent that a run no longer alive left.
void RemoveStaleStaging(const fs::path& parent, const std::string& name) noexcept {
  // What the names look like up to the process id (see TemporaryPathFor).
  const std::string sample = fs::path(TemporaryPathFor((parent / ("." + name)).string()))
                                 .filename()
                                 .string();
  // The 5 is the length of ".tmp-", so start ends just before the process id: ".out.tmp-" for a
  // folder "out".
  const std::string start = sample.substr(0, sample.rfind(".tmp-") + 5);
  const std::string folder = parent.empty() ? "." : parent.string();
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(d)) {
    const std::string entry_name = entry->d_name;
    long pid = 0;
    // This process's own id is passed over because another of its folders may be staging now. An
    // id of 0 or less must not reach kill, where it means a process group.
    if (entry_name.compare(0, start.size(), start) != 0 || !IsTemporaryName(entry_name, &pid) ||
        pid <= 0 || pid == ::getpid()) {
      continue;
    }
    // Alive unless the system says there is no such process.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    // Removal waits until the listing is closed, so the folder does not change while it is being
    // read.
    stale.push_back(entry_name);
  }
  ::closedir(d);
  for (const std::string& entry_name : stale) {
    const fs::path path = fs::path(folder) / entry_name;
    std::error_code ec;
    // A folder of its own (remove_all follows no symlink).
    if (fs::symlink_status(path, ec).type() == fs::file_type::directory) fs::remove_all(path, ec);
  }
}

}  // namespace

void SyncFileSystemsOf(const std::vector<std::string>& dirs) {
  std::set<dev_t> synced;
  for (const std::string& dir : dirs) {
    const int fd = OpenFolder(dir);
    struct stat st {};
    if (::fstat(fd, &st) != 0) SyncFailed(dir, fd, errno);
    // The insert succeeds only for a device not met before: three folders on one file system cost
    // one syncfs.
    if (synced.insert(st.st_dev).second && ::syncfs(fd) != 0) SyncFailed(dir, fd, errno);
    ::close(fd);
  }
}

void SyncFolders(const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    const int fd = OpenFolder(dir);
    // EINVAL says that this file system cannot sync a folder, which is not a failed write.
    if (::fsync(fd) != 0 && errno != EINVAL) SyncFailed(dir, fd, errno);
    ::close(fd);
  }
}

OutputFolder::OutputFolder(std::string dir, std::string kind, std::string prefix,
                           std::string suffix, bool shared, bool stage_when_missing)
    : dir_(std::move(dir)), shared_(shared), kind_(std::move(kind)), prefix_(std::move(prefix)),
      suffix_(std::move(suffix)) {
  if (dir_ == kStandardOutput) {
    throw ReportError(
        nrw::Tr("Cannot write folder '-': standard output takes one file, not a folder"));
  }
  std::error_code ec;
  // Walks up to the first path that exists. With only "/a" there, "/a/b/c/" gives "/a/b/c" and
  // then "/a/b", the order in which Abandon can remove them.
  for (fs::path p = fs::path(dir_).lexically_normal(); !p.empty() && p != p.root_path();
       p = p.parent_path()) {
    if (p.filename().empty()) continue;  // a trailing "/"
    if (fs::exists(fs::symlink_status(p, ec))) break;
    created_.push_back(p.string());  // the folder itself first
  }
  if (stage_when_missing && !shared_ && !created_.empty()) {
    const fs::path self(created_.front());
    // The folder itself leaves the list, since the rename in InstallStaged makes it; what stays
    // are the parents created below.
    created_.erase(created_.begin());
    const fs::path parent = self.parent_path();
    ec.clear();
    if (!parent.empty()) fs::create_directories(parent, ec);
    if (ec || !fs::is_directory(parent.empty() ? fs::path(".") : parent, ec)) {
      throw ReportError(nrw::Tr("Cannot create folder '%1': %2", dir_,
                                ec ? ec.message() : nrw::Tr("not a folder")));
    }
    RemoveStaleStaging(parent, self.filename().string());
    int error = 0;
    // Only a name already taken is worth another try; any other error would come back each time.
    for (int attempt = 0; attempt < 16; ++attempt) {
      staging_ = TemporaryPathFor((parent / ("." + self.filename().string())).string());
      error = ::mkdir(staging_.c_str(), 0777) == 0 ? 0 : errno;
      if (error != EEXIST) break;
    }
    if (error != 0) {
      // Cleared before Abandon, which would otherwise delete whatever stands at that path, and
      // after EEXIST that is not this object's folder.
      staging_.clear();
      Abandon();
      throw ReportError(nrw::Tr("Cannot create folder '%1': %2", dir_, std::strerror(error)));
    }
    staged_target_ = self.string();
    // With present_ empty, WasAbsent is now true for every plain file name.
    listed_ = true;  // empty
    return;
  }
  fs::create_directories(dir_, ec);
  if (ec || !fs::is_directory(dir_, ec)) {
    throw ReportError(nrw::Tr("Cannot create folder '%1': %2", dir_,
                              ec ? ec.message() : nrw::Tr("not a folder")));
  }
  if (shared_) return;
  // Done before the listing, so that present_ does not hold names that are about to go.
  RemoveStaleTemporaries(dir_);
  // What is there now: a name that was not needs no look-up to be made.
  if (DIR* d = ::opendir(dir_.c_str())) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. A
    // listing cut short leaves listed_ false, so WasAbsent never answers from half a list.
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

std::string OutputFolder::WritePathOf(const std::string& name) const {
  return (fs::path(WriteDir()) / name).string();
}

bool OutputFolder::RemoveStaging() noexcept {
  // Once placed, the contents are at the final name and this path is no longer theirs to delete.
  if (!Staged() || staging_placed_) return true;
  std::error_code ec;
  fs::remove_all(staging_, ec);
  return !ec;
}

void OutputFolder::Abandon() noexcept {
  // The staging folder goes first, because a parent that still holds it is not empty and could not
  // be removed.
  RemoveStaging();
  if (put_in_place_) return;
  // Works from the innermost folder up and stops at the first that stays, since its parents then
  // cannot be empty either.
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
  // A missing manifest fails to open and so reads as an empty list, as on a first run.
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') names.push_back(line);
  }
  return names;
}

std::unique_ptr<OutputFile> OutputFolder::MakeManifest(
    const std::vector<std::string>& names) const {
  // Both forms name the final path as the target; the staged one is written in the staging folder.
  // The file is returned uncommitted, so the caller chooses between Commit and Install.
  auto file = Staged() ? std::make_unique<OutputFile>(ManifestPath(),
                                                      MadeAt{WritePathOf(".nrw-report-" + kind_)})
                       : std::make_unique<OutputFile>(ManifestPath());
  file->Write("# Files the last print wrote here; the next print replaces them.\n");
  for (const std::string& name : names) file->Write(name + "\n");
  return file;
}

void OutputFolder::WriteManifest(const std::vector<std::string>& names) const {
  MakeManifest(names)->Commit();
}

bool OutputFolder::Removable(const std::string& name) const {
  // Prefix and suffix may not overlap: "page-" and ".png" need at least 9 characters. This also
  // keeps the subtraction below from wrapping around.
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
  // From here Abandon leaves the created folders alone; only the staged branch of Revert takes
  // this back.
  put_in_place_ = true;
  if (shared_) {
    rename_files();
    return;
  }
  if (Staged()) {
    InstallStaged(names, rename_files);
    return;
  }
  const std::set<std::string> current(names.begin(), names.end());
  std::vector<std::string> stale;
  // If the last run wrote pages 1 to 5 and this one writes 1 to 3, stale becomes 4 and 5 and the
  // manifest first lists all five. A name listed twice is taken once.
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
  // Set only after the manifest's Install has returned, so a failure there leaves Revert nothing
  // to undo.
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

void OutputFolder::InstallStaged(const std::vector<std::string>& names,
                                 const std::function<void()>& rename_files) {
  try {
    WriteManifest(names);
    rename_files();  // the files are closed where they are
    // The manifest and the files must be complete by now, because this one rename makes them all
    // visible.
    const int error = RenameNoReplace(staging_, staged_target_);
    if (error != 0) {
      throw ReportError(nrw::Tr("Cannot create folder '%1': %2", dir_, std::strerror(error)));
    }
    // Set before the sync, so that if the sync fails Revert knows the folder already stands under
    // its final name.
    staging_placed_ = true;
    const std::string parent = fs::path(staged_target_).parent_path().string();
    SyncFolders({parent.empty() ? std::string(".") : parent});
  } catch (...) {
    Revert();
    throw;
  }
}

bool OutputFolder::Revert() noexcept {
  if (Staged()) {
    // The folder was not there before: it goes again, as a whole.
    bool ok = true;
    if (staging_placed_) {
      std::error_code ec;
      // Moving the folder back makes its name vanish in one step, and the slower delete then runs
      // under the hidden name. Only if that fails is it deleted where it stands.
      if (RenameNoReplace(staged_target_, staging_) == 0) {
        staging_placed_ = false;
      } else {
        ok = fs::remove_all(staged_target_, ec) != static_cast<std::uintmax_t>(-1) && !ec;
        staging_placed_ = false;
        // Nothing is left at the staging path, so the RemoveStaging below has no work and returns
        // true.
        staging_.clear();
      }
    }
    ok = RemoveStaging() && ok;
    // Lets the Abandon below go on to the parents.
    put_in_place_ = false;
    Abandon();  // the parents made for it, when empty
    return ok;
  }
  if (!installed_) return true;
  const bool ok = installed_->Revert();
  installed_.reset();
  return ok;
}

void OutputFolder::Settle() noexcept {
  // Also the way out for staged and shared folders, which never set installed_ and have no earlier
  // files to clear.
  if (!installed_) return;
  installed_->Settle();
  installed_.reset();
  std::vector<std::string> kept = names_;
  for (const std::string& name : stale_) {
    if (!Removable(name)) continue;  // not ours (or gone): never listed again
    std::error_code ec;
    // A file already gone gives false without an error and is dropped from the list; only a real
    // error keeps it listed.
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
