#include "app/outputs.h"

namespace nrw::app {

Outputs::Outputs(const PrintOptions& options,
                 std::shared_ptr<const ReportDefinition> definition, TDataSet* main) {
  (void)definition;
  (void)main;
  if (!options.trace.empty()) {
    sinks_.push_back(std::make_unique<TraceSink>(options.trace));
    targets_.push_back(options.trace);
  }
}

Outputs::~Outputs() {
  if (!done_) Abort();
}

std::vector<PageSink*> Outputs::Sinks() const {
  std::vector<PageSink*> out;
  for (const auto& s : sinks_) out.push_back(s.get());
  return out;
}

void Outputs::Commit() {
  for (auto& s : sinks_) s->Commit();
  written_ = targets_;
  done_ = true;
}

void Outputs::Abort() {
  for (auto& s : sinks_) s->Abort();
  done_ = true;
}

}  // namespace nrw::app
