// OutputFolder: a folder of output files that holds the files of one run.
//
// A sink that writes several files into a folder (PNG previews, one PDF per
// receipt) records what a successful run wrote in a manifest in the folder,
// "<dir>/.nrw-report-<kind>", one file name a line. Committing a run
//   1. writes the manifest with the names of the previous run and of this
//      one, so that a commit cut short still knows every file it wrote;
//   2. lets the sink rename its files into place;
//   3. removes the files of the previous run that this run did not write
//      (a 3-page run after a 27-page one leaves pages 1 to 3 only);
//   4. writes the manifest of this run.
// A name of the manifest is removed only when it is a plain file name
// (no folder part), has the sink's prefix and suffix and is a regular file:
// nothing the program did not write is touched, whatever the manifest says,
// and a file of the user's in the folder stays. Files of a run of an older
// program, which kept no manifest, stay too. A failed or aborted run never
// reaches Commit: the folder and its manifest stay as they were.
//
// Commit can also be taken in two steps, so that the folder is replaced
// together with a run's other outputs: Install does steps 1 and 2, Revert
// puts the manifest back as it was (the sink puts its own files back), and
// Settle does steps 3 and 4.
//
// Opening a folder removes the temporary files a killed run left in it
// (see RemoveStaleTemporaries).
//
// A folder that does not exist yet is staged when its sink asks for it
// (stage_when_missing, not for a shared folder): its files are
// written under their final names (OutputFile's MadeAt) into a hidden
// folder beside it, "<parent>/.<name>.tmp-<pid>-nrw-<12 random letters or
// digits>" (same file system), which Install renames onto the folder's
// name at once, never over a folder that appeared meanwhile, and the
// parent synced. The folder so appears whole or not at all: a failed or
// aborted run removes the staging folder (Revert or Abandon) and with it
// every file written there. A staging folder of this name whose process is
// no longer alive (a killed run's) is removed when the folder is opened;
// each run stages into a fresh name, so one left by a run still going on
// is left alone.
//
// A shared folder is written by several prints at once, on this machine or
// others (the shards of one run): it keeps no manifest and Commit removes
// nothing, neither an earlier run's files nor a temporary file (that of a
// process on another machine looks like a killed run's).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/core/output_file.h"

namespace nrw::render {

// Puts on the disk the data of every file written under the folders dirs
// (files closed without their own sync, OutputFile::DeferSync): one sync of
// each file system they are on. Raises ReportError naming the folder when
// the system reports that a write failed.
void SyncFileSystemsOf(const std::vector<std::string>& dirs);
// Puts on the disk the entries of the folders dirs (the files renamed into
// them). Raises ReportError naming the folder.
void SyncFolders(const std::vector<std::string>& dirs);

class OutputFolder {
 public:
  // Creates the folder when missing. kind names the manifest ("png");
  // prefix and suffix are what the sink's file names look like ("page-",
  // ".png"). Raises ReportError naming the folder when it cannot be
  // created or is not a folder.
  OutputFolder(std::string dir, std::string kind, std::string prefix, std::string suffix,
               bool shared = false, bool stage_when_missing = false);
  ~OutputFolder();

  const std::string& Dir() const { return dir_; }
  // The path of a file of the folder.
  std::string PathOf(const std::string& name) const;
  // Whether the folder is staged (see above).
  bool Staged() const { return !staging_.empty(); }
  // Where the files are written: the staging folder, or Dir().
  const std::string& WriteDir() const { return Staged() ? staging_ : dir_; }
  // Where the file of that name is written (PathOf unless staged).
  std::string WritePathOf(const std::string& name) const;
  // The manifest's path.
  std::string ManifestPath() const;

  // Steps 1 to 4 above: names are the file names of this run,
  // rename_files puts them in place. Raises ReportError when the first
  // manifest cannot be written (nothing was renamed then) and whatever
  // rename_files raises. A stale file that cannot be removed stays listed,
  // to be removed by the next run.
  void Commit(const std::vector<std::string>& names, const std::function<void()>& rename_files);

  // Steps 1 and 2; on failure the manifest is put back and the error
  // raised (the sink reverts the files rename_files put in place).
  void Install(const std::vector<std::string>& names, const std::function<void()>& rename_files);
  // Puts the manifest back as it was before Install. False when it
  // cannot. Never throws.
  bool Revert() noexcept;
  // Steps 3 and 4 after Install. Never throws.
  void Settle() noexcept;
  // A print that ends without Install: the folders this object created,
  // if they are still empty, are removed again.
  void Abandon() noexcept;

  // The names the manifest lists (empty when there is none), as read now.
  std::vector<std::string> ReadManifest() const;

  // Whether name (a file name without folder part) was not in the folder
  // when it was opened: a file of that name can be made without looking
  // it up (OutputFile's known_new). Always false for a shared folder, which
  // other prints write meanwhile.
  bool WasAbsent(const std::string& name) const;

 private:
  bool Removable(const std::string& name) const;
  void WriteManifest(const std::vector<std::string>& names) const;
  std::unique_ptr<OutputFile> MakeManifest(const std::vector<std::string>& names) const;
  void InstallStaged(const std::vector<std::string>& names,
                     const std::function<void()>& rename_files);
  // Removes the staging folder and what is in it. False when it cannot.
  bool RemoveStaging() noexcept;

  std::string dir_;
  std::string staging_;         // empty unless staged
  std::string staged_target_;  // dir_ without a trailing "/"
  bool staging_placed_ = false;  // renamed onto dir_
  std::vector<std::string> created_;  // folders made here, innermost first
  bool put_in_place_ = false;
  bool shared_ = false;
  std::string kind_;
  std::string prefix_;
  std::string suffix_;
  std::unordered_set<std::string> present_;  // the entries at opening (not shared)
  bool listed_ = false;
  // Between Install and Settle: the manifest written at step 1, this run's
  // names and the previous run's names that this run did not write.
  std::unique_ptr<OutputFile> installed_;
  std::vector<std::string> names_;
  std::vector<std::string> stale_;
};

}  // namespace nrw::render
