// BandSpool: the printed bands of one part of a run, kept until the parts
// before it have been handed on, so that a run printed by several reports at
// once reaches its outputs in the order one report would have printed it.
//
// A BandSpool is the PageSink of the part's report (on the part's thread).
// It writes every band, page end and document end to an unlinked temporary
// file, one zlib-compressed chunk per page, so memory does not grow with the
// part. Replay (on the thread that owns the outputs) reads the chunks as
// they are written, waiting for the next one, and hands the same calls on
// to the run's sinks with the part's page and document numbers moved on by
// those of the parts before it; it returns once the part has ended.
//
// What a band holds is kept whole but for what no sink reads unless asked:
// the variables and objects (the trace's) are kept when keep_values is set,
// as the changes from the band before. A document's name (name_of, asked on
// the part's thread when the band that starts a document is printed, while
// the part's data set stands on that document's row) travels with its band:
// Replay gives it to the sinks through CurrentName.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "nrw/export.h"
#include "platform/core/scratch_file.h"
#include "platform/report/report.h"

namespace nrw {

class NRW_EXPORT BandSpool final : public PageSink {
 public:
  struct Options {
    bool keep_values = false;
    int first_band = 0;                      // the section a document starts with
    std::function<std::string()> name_of;    // its name; none: no names
  };

  // Creates the temporary file (in TMPDIR, else /tmp); ReportError when it
  // cannot be made.
  BandSpool(std::shared_ptr<const ReportDefinition> definition, Options options);
  ~BandSpool() override;
  BandSpool(const BandSpool&) = delete;
  BandSpool& operator=(const BandSpool&) = delete;

  // PageSink, on the part's thread.
  void OnSection(const SectionSnapshot& band) override;
  void OnEndPage(int page) override;
  void OnEndDocument(int document, int pages) override;
  void Commit() override;  // the part ran to its end
  void Abort() override;   // it did not
  // The part's report failed or stopped: Replay raises this (or, without
  // one, says the part did not end).
  void Fail(std::exception_ptr error);

  struct Totals {
    int pages = 0;      // the part's last page number
    int documents = 0;  // its last document number
  };
  // Hands the part on to sinks, page and document numbers moved on by
  // offset, waiting for chunks until the part ended; returns what the part
  // printed. Raises what the part failed with, or the sinks' errors; a
  // write or read error of the file is a ReportError.
  Totals Replay(const std::vector<PageSink*>& sinks, Totals offset);
  // During Replay: the name that came with the band being handed on ("" for
  // a band without one).
  const std::string& CurrentName() const { return current_name_; }

 private:
  struct Zlib;

  void EndChunk();
  void Publish(bool ended, std::exception_ptr error);

  std::shared_ptr<const ReportDefinition> definition_;
  Options options_;
  core::ScratchFile file_;

  // Writer side (the part's thread).
  std::string chunk_;       // records of the page being printed
  std::string packed_;      // its compressed form
  std::unique_ptr<Zlib> deflater_;  // one compressor for every page, made at the first
  uint64_t written_ = 0;    // bytes in the file
  std::vector<std::pair<std::string, std::string>> last_vars_;
  std::vector<std::pair<std::string, ObjectState>> last_objects_;
  std::shared_ptr<const DocumentStart> last_start_;  // kept: no other gets its address

  // Shared between the writer and Replay.
  std::mutex mutex_;
  std::condition_variable more_;
  uint64_t published_ = 0;  // bytes Replay may read
  bool ended_ = false;
  bool committed_ = false;
  std::exception_ptr error_;

  std::string current_name_;  // Replay's side
};

}  // namespace nrw
