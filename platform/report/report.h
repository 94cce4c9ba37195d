// TnrwReport: the host's report object and engine.
//
// It holds the main data set (not owned), the parameter set (owned, filled
// from the definition's parameters and their defaults), the report variables
// and the named objects of the definition (Enabled and caption). Printing a
// section takes a snapshot of everything a band shows at that moment and
// hands it to the output sinks; ending a page hands them the page end. The
// report does not own its sinks; they must outlive it or be removed.
//
// Every live TnrwReport is registered (IsLiveReport) from construction to
// destruction.
#pragma once

#include "nrw/export.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "nrw/data_set.h"
#include "nrw/params.h"
#include "platform/report/definition.h"

namespace nrw {

struct ObjectState {
  bool enabled = true;
  std::string caption;
};

// One element of a band as it stood when the band was printed.
struct ElementValue {
  const ElementDef* def = nullptr;  // owned by the definition
  std::string text;                 // resolved text ("" for lines and boxes)
  bool visible = true;
};

// What starts with a document that is not a further copy of the one before.
struct DocumentStart {
  // Its outline entry: one text per level of the definition's outline
  // (empty for a further copy, which shares the entry of the first).
  std::vector<std::string> outline;
  std::string title, author, subject;  // metadata of the document's own file
};

// Where a band stands among the documents of the print (DocumentsDef).
struct DocumentPosition {
  int number = 0;  // 1-based document of the print; 0: the definition has none
  int page = 0;    // 1-based page within the document
  // The document's page count: 0 until its last page ended; a sink that
  // holds the document's pages (PageSink::OnEndDocument) fills it in.
  int pages = 0;
  int copy = 0;  // 1-based: documents in a row with the same key
  std::shared_ptr<const DocumentStart> start;
};

// A printed band: page number (1-based), section number, every variable and
// parameter text and every object as they stood, and the band's elements
// resolved.
struct NRW_EXPORT SectionSnapshot {
  int page = 0;
  int section = 0;
  const SectionDef* def = nullptr;
  DocumentPosition document;
  // Sorted by name (parameters and variables together; a parameter hides a
  // variable of the same name). Names keep the case they were created with.
  std::vector<std::pair<std::string, std::string>> vars;
  std::vector<std::pair<std::string, ObjectState>> objects;  // definition order
  std::vector<ElementValue> elements;                        // definition order

  // What changed since the report's band before, for a sink that keeps
  // what it saw of that band (the trace): serial counts the report's bands
  // from 1 (0: not a band of a report, nothing below is known).
  // changed_vars lists, in increasing order, the indexes of vars rewritten
  // since band serial - 1 (their text may be the same); names_changed: the
  // names may differ too, so every var counts as changed; objects_changed
  // is false when no object was set since then.
  uint64_t serial = 0;
  bool names_changed = true;
  std::vector<uint32_t> changed_vars;
  bool objects_changed = true;

  const std::string* FindVar(const std::string& name) const;
  const ObjectState* FindObject(const std::string& name) const;
};

// Receives the printed bands page by page. Hooks may throw; an exception
// ends the print. Commit is called once after a print that ran to its end,
// Abort when it failed or stopped (the sink then discards its output).
class NRW_EXPORT PageSink {
 public:
  virtual ~PageSink();
  virtual void OnSection(const SectionSnapshot& band) = 0;
  virtual void OnEndPage(int page) = 0;
  // The page just ended was the last of document number (of pages pages).
  // Called after OnEndPage, only for a definition that declares documents.
  // Default: nothing.
  virtual void OnEndDocument(int document, int pages);
  // False for a sink that reads of a band only its page, section, variables
  // and objects: when every sink attached says so, the report does not make
  // the band's elements nor follow its documents (OnEndDocument is then not
  // called). Default: true.
  virtual bool ReadsElements() const { return true; }
  virtual void Commit() = 0;
  virtual void Abort() = 0;
};

class NRW_EXPORT TnrwReport {
 public:
  // definition must not be null; data_set may be null until SetDataSet.
  TnrwReport(std::shared_ptr<const ReportDefinition> definition,
             TDataSet* data_set);
  ~TnrwReport();
  TnrwReport(const TnrwReport&) = delete;
  TnrwReport& operator=(const TnrwReport&) = delete;

  const ReportDefinition& Definition() const { return *definition_; }
  TDataSet* DataSet() const { return data_set_; }
  void SetDataSet(TDataSet* data_set) { data_set_ = data_set; }
  TnpqPowerQuery& PowerQuery() { return power_query_; }

  // Variables and parameters share one namespace (see TnrwBaseDll).
  std::string GetValue(const std::string& name) const;
  void SetValue(const std::string& name, const std::string& text);
  // The report variable only (not the parameter); "" when there is none.
  std::string GetVariable(const std::string& name) const;

  void SetObjectEnabled(const std::string& object, const Variant& value);
  void SetObjectCaption(const std::string& object, const std::string& text);
  // Raises ReportError for an object the definition lacks.
  const ObjectState& Object(const std::string& object) const;

  // With no sink the band is only checked (its columns, its document's
  // texts), not made: add the sinks before the first band.
  void PrintSection(int section);
  void EndOfPage(bool new_page);
  bool ShowProgress(int current, int total);

  void AddSink(PageSink* sink);
  void RemoveSink(PageSink* sink);
  // Called by ShowProgress; true asks the module to stop. Default: false.
  void SetProgressCallback(std::function<bool(int current, int total)> cb);
  // Asked before every band and page end; once it answers true, PrintSection
  // and EndOfPage raise ReportError "Print stopped on request" instead of
  // printing, so that no loop of a module runs on after a stop was asked
  // for (the module's own stop, through ShowProgress, may come rows later).
  // Default: never.
  void SetStopRequest(std::function<bool()> stop);

  int PageNumber() const { return page_; }       // page being filled, 1-based
  int PagesEnded() const { return page_ - 1; }
  int SectionsPrinted() const { return sections_printed_; }

 private:
  struct Impl;
  void TrackDocument();
  std::shared_ptr<const ReportDefinition> definition_;
  TDataSet* data_set_;
  TnpqPowerQuery power_query_;
  std::unique_ptr<Impl> impl_;
  int page_ = 1;
  int sections_printed_ = 0;
};

// The text of a document template ({page}, {pages}, {copy}, {copy_label})
// at a position; {pages} shows "?" while the count is not known.
NRW_EXPORT std::string DocumentText(const ReportDefinition& definition,
                                    const TextTemplate& pieces,
                                    const DocumentPosition& position);
// The label of copy n (1-based) of the definition's copy_labels; "" when
// it declares none.
NRW_EXPORT std::string CopyLabel(const ReportDefinition& definition, int copy);

// Writes one JSON Lines record per printed band and one {"end_page":P} per
// finished page to a file written under a temporary name and renamed on
// Commit. Record: {"page":P,"section":S,"vars":{...},"objects":{"Name":
// {"enabled":B,"caption":"..."}}}.
class NRW_EXPORT TraceSink : public PageSink {
 public:
  explicit TraceSink(const std::string& path);
  ~TraceSink() override;  // aborts when not committed
  void OnSection(const SectionSnapshot& band) override;
  void OnEndPage(int page) override;
  bool ReadsElements() const override { return false; }
  void Commit() override;
  void Abort() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nrw
