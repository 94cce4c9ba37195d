// The output files of one print, as the command line asks for them.
//
// Owns the sinks; each writes under a temporary name and renames on Commit,
// so a failed or interrupted print leaves no half-written file and never
// replaces an existing good one. Abort discards every output.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "platform/report/definition.h"
#include "platform/report/report.h"

namespace nrw {
class TDataSet;
}
namespace nrw::render {
class MultiSink;
}

namespace nrw::app {

class Outputs {
 public:
  Outputs(const PrintOptions& options,
          std::shared_ptr<const ReportDefinition> definition, TDataSet* main);
  ~Outputs();

  std::vector<PageSink*> Sinks() const;
  void Commit();
  void Abort();
  // The files and folders the outputs write (in place once Commit returned).
  const std::vector<std::string>& Targets() const { return targets_; }

  // The layout warnings of the drawn outputs, for standard error: a line
  // with their count, then the first `first` of them (page, section,
  // element and message), "" when there were none (or nothing is drawn).
  std::string WarningSummary(size_t first = 5) const;

 private:
  render::MultiSink* drawn_ = nullptr;  // owned by sinks_; null without drawn outputs
  std::vector<std::unique_ptr<PageSink>> sinks_;
  std::vector<std::string> targets_;
  bool done_ = false;
};

}  // namespace nrw::app
