// TnrwReport: variables, parameters, objects and band snapshots.
//
// A receipt prints some forty bands, a run tens of thousands of receipts, so
// a snapshot is kept cheap:
//  - variables live in a vector of (name, value); one case-insensitive index
//    maps every name to its parameter item or variable, so that a read or a
//    write is one lookup (parameters are indexed when they join the set);
//  - a variable element remembers where its value lives until a new name
//    appears (the only event that moves values or changes what a name means);
//  - the name order of the snapshot (parameters and variables merged, sorted
//    by folded name) is rebuilt only when a new name appears;
//  - the snapshot handed to the sinks is one buffer reused from band to band:
//    names are rewritten only when a name appeared, values and objects only
//    when they changed since the previous band, into strings that keep their
//    capacity. Sinks receive it by reference for the length of the call and
//    copy what they keep;
//  - every element's object is resolved when the report is built, every
//    field's column once per data set.
#include "platform/report/report.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "nrw/exception.h"
#include "nrw/format_settings.h"
#include "nrw/messages.h"
#include "platform/report/live_reports.h"
#include "platform/report/names.h"

namespace nrw {

namespace {

using report_detail::NameEqual;
using report_detail::NameHash;
// One name of the merged namespace: a parameter item or a variable.
struct Slot {
  bool param = false;
  size_t index = 0;
};

using NameIndex = std::unordered_map<std::string, Slot, NameHash, NameEqual>;
using ObjectNames = std::unordered_map<std::string, size_t, NameHash, NameEqual>;

constexpr int kUnresolved = -1;

[[noreturn]] void ThrowStopped() { throw ReportError(nrw::Tr("Print stopped on request")); }

// What a band's element needs besides its definition.
struct ElementPlan {
  int object = kUnresolved;          // the switch that hides it, if any
  int caption_object = kUnresolved;  // Caption: the object shown
  int column = kUnresolved;          // Field: column in columns_for
  // Variable: where the value lives (null: no such name), valid while the
  // report's name generation is value_generation.
  const std::string* value = nullptr;
  uint64_t value_generation = ~uint64_t{0};
  // The variable of the element's condition, the same way.
  const std::string* when = nullptr;
  uint64_t when_generation = ~uint64_t{0};
  // Variable with a number format: the last text and what it showed as.
  std::string raw, formatted;
  bool formatted_valid = false;
};

// A text of the run's locale as a number: blanks, a sign, digits grouped by
// the thousands separator, the decimal separator, an optional "%" (kept in
// *percent). False for any other text.
bool ReadLocaleNumber(const std::string& text, double& value, bool& percent) {
  const FormatSettings& fs = GetFormatSettings();
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  percent = e > b && text[e - 1] == '%';
  if (percent) --e;
  std::string c;
  if (b < e && (text[b] == '-' || text[b] == '+')) {
    if (text[b] == '-') c += '-';
    ++b;
  }
  bool digits = false, point = false;
  for (size_t i = b; i < e; ++i) {
    const char ch = text[i];
    if (ch >= '0' && ch <= '9') {
      c += ch;
      digits = true;
    } else if (ch == fs.decimal_separator && !point) {
      c += '.';
      point = true;
    } else if (ch == fs.thousand_separator && !point && digits && ch != fs.decimal_separator) {
      // grouping
    } else {
      return false;
    }
  }
  if (!digits) return false;
  const auto [ptr, ec] = std::from_chars(c.data(), c.data() + c.size(), value);
  return ec == std::errc() && ptr == c.data() + c.size();
}

// A column's text as a band shows it: nothing for null, a date through its
// pattern, otherwise the column's own text.
std::string ColumnText(const TField& f, const std::string& format) {
  if (f.IsNull()) return std::string();
  if (f.DataType() == FieldType::DateTime && !format.empty()) {
    return FormatDateTime(format, f.AsDateTime());
  }
  return f.AsString();
}

// A column template's text for the data set's current row. Raises
// ReportError naming where the template stands for a column the data set
// lacks.
std::string ColumnTemplateText(const TextTemplate& pieces, TDataSet* data_set,
                               const std::string& file, const std::string& where) {
  std::string out;
  for (const TemplatePiece& p : pieces) {
    if (!p.placeholder) {
      out += p.text;
      continue;
    }
    const TField* field = data_set ? data_set->FindField(p.text) : nullptr;
    if (field == nullptr) {
      // TRANSLATORS: %2 is where in the definition ("section 3, image 'x'", "documents.key").
      throw ReportError(
          data_set ? nrw::Tr("Report definition '%1', %2: column '%3' not found in the main data set",
                             file, where, p.text)
                   : nrw::Tr("Report definition '%1', %2: column '%3' needs a main data set", file,
                             where, p.text));
    }
    if (!data_set->IsEmpty()) out += ColumnText(*field, p.format);
  }
  return out;
}

bool Holds(const Condition& when, const std::string* value) {
  static const std::string kNone;
  const std::string& text = value ? *value : kNone;
  if (when.has_equals) return text == when.equals;
  double number = 0;
  bool percent = false;
  return ReadLocaleNumber(text, number, percent) && number >= when.at_least;
}


struct SectionPlan {
  const SectionDef* def = nullptr;
  std::vector<ElementPlan> elements;
  const TDataSet* columns_for = nullptr;  // data set the columns belong to
  // The data set whose columns every element was checked against (a band
  // printed with no sink is only checked: see PrintSection).
  const TDataSet* checked_for = nullptr;
};

// Raises for the band what laying it out would raise: a column that a
// field or an image names and the data set lacks, or no data set. Once per
// data set: its columns do not change.
void CheckSection(SectionPlan& plan, TDataSet* data_set, const std::string& file, int section) {
  if (plan.checked_for == data_set && data_set != nullptr) return;
  const auto& defs = plan.def->elements;
  for (size_t k = 0; k < defs.size(); ++k) {
    const ElementDef& d = defs[k];
    if (d.kind == ElementKind::Image) {
      for (const TemplatePiece& p : d.pieces) {
        if (p.placeholder && (data_set == nullptr || data_set->FindField(p.text) == nullptr)) {
          ColumnTemplateText(d.pieces, data_set, file,
                             nrw::Tr("section %1, image '%2'", section, d.value));
        }
      }
    } else if (d.kind == ElementKind::Field) {
      if (data_set == nullptr) {
        throw ReportError(nrw::Tr(
            N_("Report definition '%1', section %2: column '%3' needs a main data set"), file,
            section, d.value));
      }
      if (data_set->FindField(d.value) == nullptr) {
        throw ReportError(nrw::Tr(
            N_("Report definition '%1', section %2: column '%3' not found in the main data set"),
            file, section, d.value));
      }
    }
  }
  plan.checked_for = data_set;
}

// Raises what the first band of a document raises working out its key,
// outline and metadata (TrackDocument) for a column the data set lacks.
void CheckDocuments(const DocumentsDef& def, TDataSet* data_set, const std::string& file) {
  if (!def.key.empty()) {
    ColumnTemplateText({{def.key, true, std::string()}}, data_set, file, "documents.key");
  }
  for (size_t i = 0; i < def.outline.size(); ++i) {
    ColumnTemplateText(def.outline[i], data_set, file,
                       "documents.outline[" + std::to_string(i) + "]");
  }
  ColumnTemplateText(def.title, data_set, file, "documents.title");
  ColumnTemplateText(def.author, data_set, file, "documents.author");
  ColumnTemplateText(def.subject, data_set, file, "documents.subject");
}

std::string DescribeValue(const Variant& value) {
  switch (value.Type()) {
    case VarType::Null:
      return "null";
    case VarType::Text:
      return "'" + value.AsString() + "'";
    default:
      return value.AsString();
  }
}

}  // namespace

PageSink::~PageSink() = default;

void PageSink::OnEndDocument(int, int) {}

std::string CopyLabel(const ReportDefinition& definition, int copy) {
  const auto& labels = definition.documents.copy_labels;
  if (labels.empty()) return std::string();
  const TextTemplate& label = labels[std::min<size_t>(copy < 1 ? 0 : copy - 1, labels.size() - 1)];
  std::string out;
  for (const TemplatePiece& p : label) out += p.placeholder ? std::to_string(copy) : p.text;
  return out;
}

std::string DocumentText(const ReportDefinition& definition, const TextTemplate& pieces,
                         const DocumentPosition& position) {
  std::string out;
  for (const TemplatePiece& p : pieces) {
    if (!p.placeholder) {
      out += p.text;
    } else if (p.text == "page") {
      out += std::to_string(position.page);
    } else if (p.text == "pages") {
      out += position.pages > 0 ? std::to_string(position.pages) : std::string("?");
    } else if (p.text == "copy") {
      out += std::to_string(position.copy);
    } else if (p.text == "copy_label") {
      out += CopyLabel(definition, position.copy);
    }
  }
  return out;
}

struct TnrwReport::Impl {
  explicit Impl(TnpqPowerParam& p) : params(p) {}

  TnpqPowerParam& params;
  size_t params_indexed = 0;  // items of params already in names
  std::vector<std::pair<std::string, std::string>> vars;
  std::vector<uint64_t> var_stamp;  // clock of each variable's last write
  uint64_t clock = 0;
  NameIndex names;  // every name -> its parameter, else its variable
  // Incremented whenever a name appears; values do not move otherwise.
  uint64_t generation = 0;

  std::vector<std::pair<std::string, ObjectState>> objects;  // definition order
  ObjectNames object_index;
  bool objects_changed = true;  // since the last snapshot

  std::vector<Slot> order;  // merged names, sorted
  uint64_t order_generation = ~uint64_t{0};
  uint64_t snapshot_names_generation = ~uint64_t{0};
  uint64_t snapshot_clock = 0;  // clock when the snapshot was last written
  uint64_t band_serial = 0;     // bands whose snapshot was begun

  std::unordered_map<int, SectionPlan> plans;
  // The data set the documents' texts were checked against (no sink).
  const TDataSet* documents_checked_for = nullptr;
  // Documents (when the definition declares them): the one open, the state
  // of its continuation switch in the last band printed, the page's.
  struct Documents {
    int continued_by = kUnresolved;  // object index
    bool page_open = false;          // a band was printed on this page
    bool continues = false;          // the last band showed continued_by on
    bool previous_continues = false; // so did the last band of the page before
    int number = 0, page = 0, copy = 0;
    std::string key;
    std::shared_ptr<const DocumentStart> start;
  } documents;
  std::vector<PageSink*> sinks;
  // The sinks that read band elements, as they said when added (a sink's
  // removal is answered from here, without asking the others: a caller may
  // remove sinks in any order, some already gone). None: bands are checked,
  // not made.
  std::vector<const PageSink*> element_readers;
  std::function<bool(int, int)> progress;
  std::function<bool()> stop;
  SectionSnapshot snapshot;  // reused from band to band

  // Indexes the parameters added to the set since the last call (the set
  // only grows). A parameter takes over the name of a variable.
  void SyncParams() {
    if (params.Items().size() != params_indexed) IndexNewParams();
  }
  void IndexNewParams() {
    const auto& items = params.Items();
    for (size_t i = params_indexed; i < items.size(); ++i) {
      names.insert_or_assign(items[i]->Name(), Slot{true, i});
    }
    params_indexed = items.size();
    ++generation;
  }

  const Slot* Find(std::string_view name) {
    SyncParams();
    auto it = names.find(name);
    return it == names.end() ? nullptr : &it->second;
  }

  // SetValue's guess of the name set after the one before and its slot: a
  // module sets the same names in the same order from band to band, so the
  // name is compared byte for byte with the guess before it is hashed. By
  // the key of the slot set before (0: none, or a name not found); a guess
  // holds while no name appears (generation).
  struct SetGuess {
    std::string name;
    Slot slot;
    size_t next = 0;  // the key of slot
    uint64_t generation = ~uint64_t{0};
  };
  std::vector<SetGuess> set_guess;
  size_t set_after = 0;

  const Slot* FindSet(const std::string& name) {
    SyncParams();
    if (set_after < set_guess.size()) {
      const SetGuess& g = set_guess[set_after];
      if (g.generation == generation && g.name == name) {
        set_after = g.next;
        return &g.slot;
      }
    }
    auto it = names.find(std::string_view(name));
    if (it == names.end()) {
      set_after = 0;
      return nullptr;
    }
    const size_t key = 1 + 2 * it->second.index + (it->second.param ? 1 : 0);
    if (set_guess.size() <= set_after) set_guess.resize(set_after + 1);
    SetGuess& g = set_guess[set_after];
    g.name = name;
    g.slot = it->second;
    g.next = key;
    g.generation = generation;
    set_after = key;
    return &it->second;
  }

  const std::string& SlotName(const Slot& s) const {
    return s.param ? params.Items()[s.index]->Name() : vars[s.index].first;
  }

  // The parameter's text, else the variable's, else null.
  const std::string* FindValue(std::string_view name) {
    const Slot* s = Find(name);
    if (s == nullptr) return nullptr;
    return s->param ? &params.Items()[s->index]->AsString() : &vars[s->index].second;
  }

  void RebuildOrder() {
    order.clear();
    for (const auto& [name, slot] : names) order.push_back(slot);
    std::sort(order.begin(), order.end(), [this](const Slot& a, const Slot& b) {
      return report_detail::NameLess(SlotName(a), SlotName(b));
    });
    order_generation = generation;
  }

  [[noreturn]] void ThrowUnknownObject(const std::string& name,
                                       const std::string& file) const {
    throw ReportError(nrw::Tr("Report object '%1' not found in definition '%2'", name, file));
  }

  size_t ObjectIndex(const std::string& name, const std::string& file) const {
    auto it = object_index.find(name);
    if (it == object_index.end()) ThrowUnknownObject(name, file);
    return it->second;
  }
};

TnrwReport::TnrwReport(std::shared_ptr<const ReportDefinition> definition,
                       TDataSet* data_set)
    : definition_(std::move(definition)), data_set_(data_set) {
  if (!definition_) throw ReportError(nrw::Tr("A report needs a report definition"));
  impl_ = std::make_unique<Impl>(power_query_.GetParams());
  Impl& im = *impl_;
  const std::string& file = definition_->file;

  for (const auto& p : definition_->parameters) {
    power_query_.GetParams().Add(p.name, p.default_value);
  }
  for (const auto& o : definition_->objects) {
    if (im.object_index.emplace(o.name, im.objects.size()).second) {
      im.objects.push_back({o.name, ObjectState{o.enabled, o.caption}});
    }
  }
  for (const auto& [number, section] : definition_->sections) {
    SectionPlan plan;
    plan.def = &section;
    for (const auto& el : section.elements) {
      ElementPlan ep;
      if (!el.object.empty()) ep.object = static_cast<int>(im.ObjectIndex(el.object, file));
      if (el.kind == ElementKind::Caption) {
        ep.caption_object = static_cast<int>(im.ObjectIndex(el.value, file));
      }
      plan.elements.push_back(ep);
    }
    im.plans.emplace(number, std::move(plan));
  }
  if (definition_->documents.declared) {
    im.documents.continued_by =
        static_cast<int>(im.ObjectIndex(definition_->documents.continued_by, file));
  }
  report_detail::RegisterLiveReport(this);
}

TnrwReport::~TnrwReport() { report_detail::UnregisterLiveReport(this); }

std::string TnrwReport::GetValue(const std::string& name) const {
  const std::string* v = impl_->FindValue(name);
  return v ? *v : std::string();
}

void TnrwReport::SetValue(const std::string& name, const std::string& text) {
  Impl& im = *impl_;
  if (const Slot* slot = im.FindSet(name)) {
    if (slot->param) {
      im.params.Items()[slot->index]->SetAsString(text);
    } else {
      im.vars[slot->index].second = text;
      im.var_stamp[slot->index] = ++im.clock;
    }
    return;
  }
  if (name.empty()) throw ReportError(nrw::Tr("A report variable needs a name"));
  im.vars.emplace_back(name, text);
  im.var_stamp.push_back(++im.clock);
  im.names.emplace(name, Slot{false, im.vars.size() - 1});
  ++im.generation;
}

std::string TnrwReport::GetVariable(const std::string& name) const {
  const Impl& im = *impl_;
  // A variable hidden by a parameter is not in the index; variables are
  // looked up here only outside printing.
  for (const auto& [n, value] : im.vars) {
    if (report_detail::SameName(n, name)) return value;
  }
  return std::string();
}

void TnrwReport::SetObjectEnabled(const std::string& object, const Variant& value) {
  Impl& im = *impl_;
  ObjectState& state = im.objects[im.ObjectIndex(object, definition_->file)].second;
  im.objects_changed = true;
  if (value.Type() == VarType::Boolean) {
    state.enabled = value.AsBoolean();
    return;
  }
  if (value.Type() == VarType::Text) {
    const std::string text = value.AsString();
    if (text == "true" || text == "True") {
      state.enabled = true;
      return;
    }
    if (text == "false" || text == "False") {
      state.enabled = false;
      return;
    }
  }
  throw ReportError(nrw::Tr("Report object '%1': Enabled must be a boolean or one of \"true\", "
                            "\"True\", \"False\", not %2",
                            object, DescribeValue(value)));
}

void TnrwReport::SetObjectCaption(const std::string& object, const std::string& text) {
  Impl& im = *impl_;
  im.objects[im.ObjectIndex(object, definition_->file)].second.caption = text;
  im.objects_changed = true;
}

const ObjectState& TnrwReport::Object(const std::string& object) const {
  const Impl& im = *impl_;
  return im.objects[im.ObjectIndex(object, definition_->file)].second;
}

void TnrwReport::PrintSection(int section) {
  Impl& im = *impl_;
  auto found = im.plans.find(section);
  if (found == im.plans.end()) {
    throw ReportError(nrw::Tr("Report section %1 not found in definition '%2'", section,
                              definition_->file));
  }
  if (im.stop && im.stop()) ThrowStopped();
  SectionPlan& plan = found->second;
  if (im.element_readers.empty()) {
    // Nobody reads the band's elements: they are not made (nor its
    // document followed), only checked as a made band would be (a column
    // the data set lacks fails the same way), once per data set since the
    // columns do not change. Sinks are added before the print starts.
    if (definition_->documents.declared &&
        (data_set_ == nullptr || im.documents_checked_for != data_set_)) {
      // What the first band of a document works out, for its faults only.
      CheckDocuments(definition_->documents, data_set_, definition_->file);
      im.documents_checked_for = data_set_;
    }
    CheckSection(plan, data_set_, definition_->file, section);
    if (im.sinks.empty()) {
      ++sections_printed_;
      return;
    }
  }
  SectionSnapshot& snap = im.snapshot;

  // Variables and parameters.
  im.SyncParams();
  if (im.order_generation != im.generation) im.RebuildOrder();
  // The buffer holds the previous band: rewrite what changed since. Writes
  // to variables are stamped; parameters can be set through their items
  // behind the report's back, so they are compared.
  const bool all = im.snapshot_names_generation != im.generation;
  snap.serial = ++im.band_serial;
  snap.names_changed = all;
  snap.changed_vars.clear();
  // Only a sink sees the list (a band no sink sees leaves a gap in the serials).
  const bool note_changes = !all && !im.sinks.empty();
  if (all) {
    snap.vars.resize(im.order.size());
    for (size_t i = 0; i < im.order.size(); ++i) {
      snap.vars[i].first = im.SlotName(im.order[i]);
    }
    im.snapshot_names_generation = im.generation;
  }
  for (size_t i = 0; i < im.order.size(); ++i) {
    const Slot& slot = im.order[i];
    std::string& text = snap.vars[i].second;
    if (slot.param) {
      const std::string& value = im.params.Items()[slot.index]->AsString();
      if (!all && text == value) continue;
      text = value;
    } else if (all || im.var_stamp[slot.index] > im.snapshot_clock) {
      text = im.vars[slot.index].second;
    } else {
      continue;
    }
    if (note_changes) snap.changed_vars.push_back(static_cast<uint32_t>(i));
  }
  im.snapshot_clock = im.clock;
  snap.objects_changed = im.objects_changed || snap.objects.size() != im.objects.size();
  if (snap.objects_changed) {
    snap.objects = im.objects;  // element-wise assignment keeps the capacity
    im.objects_changed = false;
  }
  snap.page = page_;
  snap.section = section;
  snap.def = plan.def;
  if (im.element_readers.empty()) {
    // The sinks read the band's values only (checked above).
    ++sections_printed_;
    for (size_t i = 0; i < im.sinks.size(); ++i) im.sinks[i]->OnSection(snap);
    return;
  }
  if (definition_->documents.declared) TrackDocument();

  // Elements.
  if (plan.columns_for != data_set_) {
    for (auto& ep : plan.elements) ep.column = kUnresolved;
    plan.columns_for = data_set_;
  }
  const auto& defs = plan.def->elements;
  snap.elements.resize(defs.size());
  for (size_t k = 0; k < defs.size(); ++k) {
    const ElementDef& d = defs[k];
    ElementPlan& ep = plan.elements[k];
    ElementValue& v = snap.elements[k];
    v.def = &d;
    v.visible = ep.object == kUnresolved || im.objects[ep.object].second.enabled;
    if (!d.when.variable.empty()) {
      if (ep.when_generation != im.generation) {
        ep.when = im.FindValue(d.when.variable);
        ep.when_generation = im.generation;
      }
      v.visible = v.visible && Holds(d.when, ep.when);
    }
    switch (d.kind) {
      case ElementKind::Text:
        v.text = d.value;
        break;
      case ElementKind::Variable:
        if (ep.value_generation != im.generation) {
          ep.value = im.FindValue(d.value);
          ep.value_generation = im.generation;
        }
        if (ep.value != nullptr) {
          v.text = *ep.value;
        } else {
          v.text.clear();
        }
        if (!d.format.empty()) {
          if (!ep.formatted_valid || ep.raw != v.text) {
            ep.raw = v.text;
            double number = 0;
            bool percent = false;
            ep.formatted = ReadLocaleNumber(v.text, number, percent)
                               ? FormatFloat(d.format, number) + (percent ? "%" : "")
                               : v.text;
            ep.formatted_valid = true;
          }
          v.text = ep.formatted;
        }
        break;
      case ElementKind::Document:
        // Laid out with the document's page count (DocumentText).
        v.text.clear();
        break;
      case ElementKind::Image:
        v.text = ColumnTemplateText(d.pieces, data_set_, definition_->file,
                                    nrw::Tr("section %1, image '%2'", section, d.value));
        break;
      case ElementKind::Caption: {
        const ObjectState& o = im.objects[ep.caption_object].second;
        v.text = o.caption;
        v.visible = v.visible && o.enabled;
        break;
      }
      case ElementKind::Field: {
        auto fail = [&](const char* what) {
          throw ReportError(nrw::Tr(what, definition_->file, section, d.value));
        };
        if (data_set_ == nullptr)
          fail(N_("Report definition '%1', section %2: column '%3' needs a main data set"));
        if (ep.column == kUnresolved) {
          const TField* field = data_set_->FindField(d.value);
          if (field == nullptr)
            fail(N_("Report definition '%1', section %2: column '%3' not found in the main data set"));
          ep.column = field->Index();
        }
        if (data_set_->IsEmpty()) {
          v.text.clear();
          break;
        }
        v.text = ColumnText(data_set_->Fields(ep.column), d.format);
        break;
      }
      case ElementKind::Line:
      case ElementKind::Box:
        v.text.clear();
        break;
    }
  }

  if (im.documents.continued_by != kUnresolved) {
    im.documents.continues = im.objects[im.documents.continued_by].second.enabled;
  }
  ++sections_printed_;
  for (size_t i = 0; i < im.sinks.size(); ++i) im.sinks[i]->OnSection(snap);
}

// The first band of a page opens the next page of the document the page
// before continues, or a new document: a further copy when its key is that
// of the one before, otherwise one with an outline entry of its own.
void TnrwReport::TrackDocument() {
  Impl& im = *impl_;
  Impl::Documents& d = im.documents;
  const DocumentsDef& def = definition_->documents;
  if (!d.page_open) {
    d.page_open = true;
    if (d.number > 0 && d.previous_continues) {
      ++d.page;
    } else {
      const std::string& file = definition_->file;
      std::string key = def.key.empty() ? std::string()
                                        : ColumnTemplateText({{def.key, true, std::string()}},
                                                             data_set_, file, "documents.key");
      const bool copy = d.number > 0 && !def.key.empty() && key == d.key;
      ++d.number;
      d.page = 1;
      d.key = std::move(key);
      auto start = std::make_shared<DocumentStart>();
      if (copy) {
        ++d.copy;
        start->title = d.start->title;
        start->author = d.start->author;
        start->subject = d.start->subject;
      } else {
        d.copy = 1;
        for (size_t i = 0; i < def.outline.size(); ++i) {
          start->outline.push_back(ColumnTemplateText(
              def.outline[i], data_set_, file, "documents.outline[" + std::to_string(i) + "]"));
        }
        start->title = ColumnTemplateText(def.title, data_set_, file, "documents.title");
        start->author = ColumnTemplateText(def.author, data_set_, file, "documents.author");
        start->subject = ColumnTemplateText(def.subject, data_set_, file, "documents.subject");
      }
      d.start = std::move(start);
    }
  }
  DocumentPosition& p = im.snapshot.document;
  p.number = d.number;
  p.page = d.page;
  p.pages = 0;
  p.copy = d.copy;
  if (p.start != d.start) p.start = d.start;
}

void TnrwReport::EndOfPage(bool /*new_page*/) {
  // The module always asks for a new page; the next band starts it.
  Impl& im = *impl_;
  if (im.stop && im.stop()) ThrowStopped();
  for (size_t i = 0; i < im.sinks.size(); ++i) im.sinks[i]->OnEndPage(page_);
  Impl::Documents& d = im.documents;
  if (d.page_open) {
    d.page_open = false;
    d.previous_continues = d.continues;
    if (!d.continues) {
      for (size_t i = 0; i < im.sinks.size(); ++i) im.sinks[i]->OnEndDocument(d.number, d.page);
    }
  }
  ++page_;
}

bool TnrwReport::ShowProgress(int current, int total) {
  return impl_->progress ? impl_->progress(current, total) : false;
}

void TnrwReport::AddSink(PageSink* sink) {
  auto& sinks = impl_->sinks;
  if (sink != nullptr && std::find(sinks.begin(), sinks.end(), sink) == sinks.end()) {
    sinks.push_back(sink);
    if (sink->ReadsElements()) impl_->element_readers.push_back(sink);
  }
}

void TnrwReport::RemoveSink(PageSink* sink) {
  auto& sinks = impl_->sinks;
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
  auto& readers = impl_->element_readers;
  readers.erase(std::remove(readers.begin(), readers.end(), sink), readers.end());
}

void TnrwReport::SetProgressCallback(std::function<bool(int current, int total)> cb) {
  impl_->progress = std::move(cb);
}

void TnrwReport::SetStopRequest(std::function<bool()> stop) { impl_->stop = std::move(stop); }

const std::string* SectionSnapshot::FindVar(const std::string& name) const {
  for (const auto& [n, value] : vars) {
    if (report_detail::SameName(n, name)) return &value;
  }
  return nullptr;
}

const ObjectState* SectionSnapshot::FindObject(const std::string& name) const {
  for (const auto& [n, state] : objects) {
    if (report_detail::SameName(n, name)) return &state;
  }
  return nullptr;
}

}  // namespace nrw
