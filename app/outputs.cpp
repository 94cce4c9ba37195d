#include "app/outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <tuple>

#include "app/print_command.h"
#include "app/receipt/name_template.h"
#include "app/receipt/split_names.h"
#include "app/split_folders.h"
#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/core/ordered_workers.h"
#include "platform/render/display_list_sink.h"
#include "platform/core/output_file.h"
#include "platform/render/pages_json_sink.h"
#include "platform/render/pdf_sink.h"
#include "platform/render/png_sink.h"
#include "platform/render/split_pdf_sink.h"

namespace nrw::app {
namespace {

namespace fs = std::filesystem;

// What a path stands for on disk: an existing file by device and inode
// (symlinks and hard links resolved), a file yet to be made by its
// folder's device and inode and its name.
struct FileKey {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;  // empty for an existing file
  bool null_device = false;
  bool operator==(const FileKey& o) const {
    return std::tie(dev, ino, name) == std::tie(o.dev, o.ino, o.name);
  }
};

bool IsNullDevice(const struct stat& st) {
  struct stat null {};
  return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         st.st_rdev == null.st_rdev;
}

std::optional<FileKey> KeyOf(const std::string& path) {
  struct stat st {};
  const int stream = render::StreamDescriptorOf(path);
  if (stream >= 0 ? ::fstat(stream, &st) == 0 : ::stat(path.c_str(), &st) == 0) {
    return FileKey{st.st_dev, st.st_ino, std::string(), IsNullDevice(st)};
  }
  fs::path p(path);
  fs::path parent = p.parent_path();
  if (parent.empty()) parent = ".";
  if (::stat(parent.c_str(), &st) != 0) return std::nullopt;  // creating it says why
  return FileKey{st.st_dev, st.st_ino, p.filename().string(), false};
}

// One file or folder the print reads or writes, as the command line names it.
struct Named {
  Named(std::string w, std::string p, bool f = false, std::string pre = "",
        std::string suf = "")
      : what(std::move(w)), path(std::move(p)), folder(f), prefix(std::move(pre)),
        suffix(std::move(suf)) {}
  std::string what;  // "--out", "the database --db"
  std::string path;
  bool folder = false;  // an output folder
  std::string prefix, suffix;  // the names a folder output writes
  std::optional<FileKey> key;
};

std::string Describe(const Named& n) { return n.what + " '" + n.path + "'"; }

// Whether other is a file that folder output writes into (its pages or
// receipts), so one would replace the other.
bool WritesOver(const Named& folder, const Named& other) {
  if (!folder.folder || other.folder || !folder.key || folder.key->name.size()) return false;
  fs::path p(other.path);
  fs::path parent = p.parent_path();
  if (parent.empty()) parent = ".";
  auto parent_key = KeyOf(parent.string());
  if (!parent_key || !(parent_key->dev == folder.key->dev && parent_key->ino == folder.key->ino)) {
    return false;
  }
  const std::string name = p.filename().string();
  return name.size() >= folder.prefix.size() + folder.suffix.size() &&
         name.compare(0, folder.prefix.size(), folder.prefix) == 0 &&
         name.compare(name.size() - folder.suffix.size(), folder.suffix.size(),
                      folder.suffix) == 0;
}

// Whether another output than the one named what is the folder dir or lies
// under it (as spelled, from the current folder).
bool AnotherOutputIn(const std::vector<Named>& outputs, const std::string& what,
                     const std::string& dir) {
  auto spelled = [](const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec).lexically_normal();
    if (!p.has_filename()) p = p.parent_path();  // "out/recibos/"
    return p;
  };
  const fs::path folder = spelled(dir);
  for (const Named& o : outputs) {
    if (o.what == what || o.path == std::string(render::kStandardOutput)) continue;
    const fs::path path = spelled(o.path);
    auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    if (f == folder.end()) return true;
  }
  return false;
}

// A folder as the list of outputs shows it: with one "/" at its end.
std::string AsFolder(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir == "/" ? dir : dir + "/";
}

void CheckTargets(std::vector<Named> outputs, std::vector<Named> inputs) {
  const Named* standard = nullptr;
  for (Named& o : outputs) {
    if (o.path == render::kStandardOutput) {
      if (o.folder) {
        throw ReportError(Tr("%1 '-': standard output takes one file, not a folder", o.what));
      }
      if (standard) {
        throw ReportError(Tr("%1 and %2 both write to standard output ('-'); only one output can",
                             standard->what, o.what));
      }
      standard = &o;
    }
    struct stat st {};
    if (o.path != render::kStandardOutput && ::stat(o.path.c_str(), &st) == 0) {
      if (o.folder && !S_ISDIR(st.st_mode)) {
        throw ReportError(Tr("%1 is not a folder; give a folder for its files", Describe(o)));
      }
      if (!o.folder && S_ISDIR(st.st_mode)) {
        throw ReportError(Tr("%1 is a folder; give a file name", Describe(o)));
      }
    }
    o.key = KeyOf(o.path);
  }
  for (Named& i : inputs) i.key = i.path.empty() ? std::nullopt : KeyOf(i.path);
  for (const Named& o : outputs) {
    for (const Named& i : inputs) {
      if ((o.key && i.key && i.key->name.empty() && *o.key == *i.key) || WritesOver(o, i)) {
        throw ReportError(
            Tr("%1 is the same file as %2: an output never replaces an input of the print",
               Describe(o), Describe(i)));
      }
    }
  }
  for (size_t a = 0; a < outputs.size(); ++a) {
    for (size_t b = a + 1; b < outputs.size(); ++b) {
      const Named& x = outputs[a];
      const Named& y = outputs[b];
      if (x.folder && y.folder) continue;  // their files have names of their own
      const bool same = x.key && y.key && *x.key == *y.key && !x.key->null_device;
      if (same || WritesOver(x, y) || WritesOver(y, x)) {
        throw ReportError(Tr("%1 and %2 are the same file; each output needs a file of its own",
                             Describe(x), Describe(y)));
      }
    }
  }
}

// The temporary file this process made for target (the one with its name
// and our pid; no other output has the same name in that folder), "" when
// there is none (a device or stream written in place).
std::string OwnTemporaryOf(const std::string& target) {
  const fs::path path(target);
  const std::string prefix = path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-";
  fs::path parent = path.parent_path();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(parent.empty() ? fs::path(".") : parent, ec)) {
    const std::string name = e.path().filename().string();
    long pid = 0;
    if (name.rfind(prefix, 0) == 0 && render::IsTemporaryName(name, &pid)) {
      return (parent / name).string();
    }
  }
  return std::string();
}

std::string Listed(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& p : paths) out += (out.empty() ? "'" : ", '") + p + "'";
  return out;
}

}  // namespace

Outputs::Outputs(const PrintOptions& options,
                 std::shared_ptr<const ReportDefinition> definition, TDataSet* main)
    : Outputs(options, std::move(definition),
              main ? std::vector<TDataSet*>{main} : std::vector<TDataSet*>{}, nullptr) {}

Outputs::Outputs(const PrintOptions& options, std::shared_ptr<const ReportDefinition> definition,
                 const std::vector<TDataSet*>& mains,
                 std::function<std::string()> replayed_name) {
  TDataSet* main = mains.empty() ? nullptr : mains.front();
  // The split files are named by the default naming or by a template.
  std::optional<receipt::NameTemplate> name_template;
  if (!options.name_template.empty()) name_template.emplace(options.name_template);
  render::SplitNaming naming = name_template ? name_template->Naming() : receipt::SplitNaming();
  // The shards of a run write one folder together.
  naming.shared_folder = options.shard_count > 0;
  if (!options.split_dir.empty()) part_naming_ = std::make_unique<render::SplitNaming>(naming);
  if (replayed_name) {
    naming.name_of = [replayed_name = std::move(replayed_name)](TDataSet&) {
      return replayed_name();
    };
  }
  std::vector<Named> outputs;
  if (!options.trace.empty()) outputs.push_back({"--trace", options.trace});
  if (!options.out.empty()) outputs.push_back({"--out", options.out});
  if (!options.split_dir.empty()) {
    outputs.push_back({"--split", options.split_dir, true, naming.prefix, naming.suffix});
  }
  if (!options.png_dir.empty()) {
    outputs.push_back({"--png", options.png_dir, true, "page-", ".png"});
  }
  if (!options.pages.empty()) outputs.push_back({"--pages", options.pages});
  if (!options.summary.empty()) outputs.push_back({"--summary", options.summary});
  std::vector<Named> inputs = {
      {Tr("the database --db"), options.db},
      {Tr("the plug-in --plugin"), options.plugin.empty() ? DefaultPluginPath() : options.plugin},
      {Tr("the report definition --report"), definition ? definition->file : options.report}};
  // SQLite keeps a database's journal and write-ahead log beside it.
  for (const char* side : {"-journal", "-wal", "-shm"}) {
    std::error_code ec;
    if (!options.db.empty() && fs::exists(options.db + side, ec)) {
      inputs.push_back({Tr("the database's file"), options.db + side});
    }
  }
  CheckTargets(outputs, inputs);
  // Every receipt's file is named, and two receipts with one name refused,
  // before anything is written.
  if (name_template && !options.split_dir.empty() && main) {
    split_folders_ = std::make_unique<SplitFolders>(
        options.split_dir, receipt::PlanFileNames(*name_template, mains));
  }
  auto stdout_key = KeyOf(std::string(render::kStandardOutput));
  for (const Named& o : outputs) {
    auto key = KeyOf(o.path);
    if (o.path == render::kStandardOutput || (key && stdout_key && *key == *stdout_key)) {
      writes_stdout_ = true;
    }
    // What a killed run left beside a file output goes before this run
    // writes there (a folder output does the same for its folder).
    if (!o.folder && o.path != render::kStandardOutput) {
      fs::path parent = fs::path(o.path).parent_path();
      render::RemoveStaleTemporaries(parent.empty() ? "." : parent.string());
    }
  }

  if (!options.trace.empty()) {
    sinks_.push_back(std::make_unique<TraceSink>(options.trace));
    trace_ = sinks_.back().get();
    targets_.push_back(options.trace);
    trace_path_ = options.trace;
    trace_temp_ = OwnTemporaryOf(options.trace);
  }
  // The drawn outputs share one layout pass per page.
  if (!options.out.empty() || !options.png_dir.empty() || !options.split_dir.empty() ||
      !options.pages.empty()) {
    auto multi = std::make_unique<render::MultiSink>(definition, nullptr,
                                                     core::OrderedWorkers::DefaultThreads());
    multi->SetStrict(options.strict);
    drawn_ = multi.get();
    render::PdfOptions pdf_options;
    pdf_options.pdfa = options.pdfa;
    if (!options.out.empty()) {
      pdf_ = static_cast<render::PdfSink*>(
          &multi->Add(std::make_unique<render::PdfSink>(options.out, nullptr, pdf_options)));
      targets_.push_back(options.out);
    }
    if (!options.split_dir.empty()) {
      // A split folder another output writes into is made at once, so that
      // the other output finds it there.
      render::SplitWriting writing;
      writing.stage_when_missing = !AnotherOutputIn(outputs, "--split", options.split_dir);
      split_ = static_cast<render::SplitPdfSink*>(&multi->Add(std::make_unique<render::SplitPdfSink>(
          options.split_dir, definition, main, naming, pdf_options, writing)));
      targets_.push_back(AsFolder(options.split_dir));
    }
    if (!options.png_dir.empty()) {
      png_ = static_cast<render::PngSink*>(&multi->Add(
          std::make_unique<render::PngSink>(options.png_dir, nullptr, options.dpi,
                                            render::PngSink::DefaultWorkers())));
      targets_.push_back(AsFolder(options.png_dir));
    }
    if (!options.pages.empty()) {
      pages_ = static_cast<render::PagesJsonSink*>(
          &multi->Add(std::make_unique<render::PagesJsonSink>(options.pages, nullptr)));
      targets_.push_back(options.pages);
    }
    sinks_.push_back(std::move(multi));
  }
  // Last, so that nothing after it can fail: the split folder exists now.
  if (split_folders_) split_folders_->Make(split_ ? split_->WriteDir() : options.split_dir);
}

Outputs::~Outputs() {
  if (!done_) Abort();
}

std::vector<std::string> Outputs::WrittenFiles() const {
  std::vector<std::string> files;
  if (trace_) files.push_back(trace_path_);
  if (pdf_) files.push_back(pdf_->Path());
  if (split_) files.insert(files.end(), split_->Files().begin(), split_->Files().end());
  if (png_) {
    for (const std::string& name : png_->Files()) files.push_back(name);
  }
  if (pages_) files.push_back(pages_->Path());
  return files;
}

std::vector<PageSink*> Outputs::Sinks() const {
  std::vector<PageSink*> out;
  for (const auto& s : sinks_) out.push_back(s.get());
  return out;
}

std::vector<std::string> Outputs::TemporaryFiles() const {
  std::vector<std::string> paths;
  if (!trace_temp_.empty()) paths.push_back(trace_temp_);
  if (pdf_ && pdf_->TempPath() != pdf_->Path()) paths.push_back(pdf_->TempPath());
  if (pages_ && pages_->TempPath() != pages_->Path()) paths.push_back(pages_->TempPath());
  return paths;
}

void Outputs::Commit() {
  try {
    CommitAll();
  } catch (...) {
    // What was put back leaves the folders made for it empty.
    if (split_folders_) split_folders_->RemoveMade();
    throw;
  }
}

void Outputs::CommitAll() {
  done_ = true;
  // Every output is complete under its temporary name before any target
  // is touched; then the drawn outputs are put in place, keeping what they
  // replace, and the trace last: when it fails, the drawn outputs are put
  // back, so a failed print changes no file.
  if (drawn_) {
    try {
      drawn_->Finish();  // aborts the drawn outputs when it fails
    } catch (...) {
      if (trace_) trace_->Abort();
      throw;
    }
  }
  auto undo = [this](const std::exception& error) {
    std::vector<std::string> lost;
    if (drawn_) lost = drawn_->Revert();
    if (lost.empty()) return;
    throw ReportError(
        Tr("%1; these files were already replaced and could not be put back: %2", error.what(),
           Listed(lost)));
  };
  try {
    if (drawn_) drawn_->Install();
  } catch (const std::exception& e) {
    if (trace_) trace_->Abort();
    undo(e);
    throw;
  }
  try {
    if (trace_) trace_->Commit();
  } catch (const std::exception& e) {
    undo(e);
    throw;
  }
  if (drawn_) drawn_->Settle();
}

std::string Outputs::WarningSummary(size_t first) const {
  if (!drawn_ || drawn_->WarningCount() == 0) return std::string();
  const size_t count = drawn_->WarningCount();
  std::string out = "nrw-report: " +
                    TrN("%1 layout warning (--strict makes them errors):",
                        "%1 layout warnings (--strict makes them errors):", count, count) +
                    "\n";
  const auto& kept = drawn_->Warnings();
  const size_t shown = std::min(first, kept.size());
  for (size_t i = 0; i < shown; ++i) out += "  " + render::DescribeWarning(kept[i]) + "\n";
  if (count > shown) out += "  " + Tr("... and %1 more", count - shown) + "\n";
  return out;
}

void Outputs::Abort() {
  done_ = true;
  for (auto& s : sinks_) s->Abort();
  if (split_folders_) split_folders_->RemoveMade();
}

}  // namespace nrw::app
