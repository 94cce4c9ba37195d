// The sub-folders of a --split folder that the receipts' file names need
// (a --name template with "/", see app/receipt/name_template.h).
//
// They are checked before anything is written: one that exists must be a
// folder of its own, not a file and not a symlink (the receipts are never
// written through one). They are made before the print, since each receipt
// is written as its pages end, and when the print keeps nothing they are
// removed again, each only when it is empty, together with the split folder
// and its parents when this print made them. Files in sub-folders are never
// removed by a later print (only the split folder's own files are kept to
// those of the last print).
#pragma once

#include <string>
#include <vector>

namespace nrw::app {

class SplitFolders {
 public:
  // root: the split folder (need not exist yet); names: the receipts'
  // paths relative to it. Raises ReportError naming the folder when one of
  // them exists and is not a folder of its own. Make it before the split
  // folder is made.
  SplitFolders(std::string root, const std::vector<std::string>& names);

  // Makes the missing sub-folders in where: the split folder, once it
  // exists, or the folder its files are written to until it is put in place
  // (a staging folder, see render::OutputFolder). Raises ReportError naming
  // the folder that cannot be made (those already made are removed again).
  void Make(const std::string& where);
  // Removes, when empty, the folders Make made, then the split folder and
  // its parents that were missing when this object was made. Never throws.
  void RemoveMade() noexcept;

 private:
  std::string root_;
  std::vector<std::string> needed_;        // relative to root_, parents first
  std::vector<std::string> made_;          // in the order made
  std::vector<std::string> missing_root_;  // root_ and its parents, innermost first
};

}  // namespace nrw::app
