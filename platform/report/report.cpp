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
#include <string_view>

#include "nrw/exception.h"
#include "nrw/format_settings.h"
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

[[noreturn]] void ThrowStopped() { throw ReportError("Print stopped on request"); }

// What a band's element needs besides its definition.
struct ElementPlan {
  int object = kUnresolved;          // the switch that hides it, if any
  int caption_object = kUnresolved;  // Caption: the object shown
  int column = kUnresolved;          // Field: column in columns_for
  // Variable: where the value lives (null: no such name), valid while the
  // report's name generation is value_generation.
  const std::string* value = nullptr;
  uint64_t value_generation = ~uint64_t{0};
};

struct SectionPlan {
  const SectionDef* def = nullptr;
  std::vector<ElementPlan> elements;
  const TDataSet* columns_for = nullptr;  // data set the columns belong to
};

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

  std::unordered_map<int, SectionPlan> plans;
  std::vector<PageSink*> sinks;
  std::function<bool(int, int)> progress;
  std::function<bool()> stop;
  SectionSnapshot snapshot;  // reused from band to band

  // Indexes the parameters added to the set since the last call (the set
  // only grows). A parameter takes over the name of a variable.
  void SyncParams() {
    const auto& items = params.Items();
    if (items.size() == params_indexed) return;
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
    throw ReportError("Report object '" + name + "' not found in definition '" + file +
                      "'");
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
  if (!definition_) throw ReportError("A report needs a report definition");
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
  report_detail::RegisterLiveReport(this);
}

TnrwReport::~TnrwReport() { report_detail::UnregisterLiveReport(this); }

std::string TnrwReport::GetValue(const std::string& name) const {
  const std::string* v = impl_->FindValue(name);
  return v ? *v : std::string();
}

void TnrwReport::SetValue(const std::string& name, const std::string& text) {
  Impl& im = *impl_;
  if (const Slot* slot = im.Find(name)) {
    if (slot->param) {
      im.params.Items()[slot->index]->SetAsString(text);
    } else {
      im.vars[slot->index].second = text;
      im.var_stamp[slot->index] = ++im.clock;
    }
    return;
  }
  if (name.empty()) throw ReportError("A report variable needs a name");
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
  throw ReportError("Report object '" + object + "': Enabled must be a boolean or " +
                    "one of \"true\", \"True\", \"False\", not " + DescribeValue(value));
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
    throw ReportError("Report section " + std::to_string(section) +
                      " not found in definition '" + definition_->file + "'");
  }
  if (im.stop && im.stop()) ThrowStopped();
  SectionPlan& plan = found->second;
  SectionSnapshot& snap = im.snapshot;

  // Variables and parameters.
  im.SyncParams();
  if (im.order_generation != im.generation) im.RebuildOrder();
  // The buffer holds the previous band: rewrite what changed since. Writes
  // to variables are stamped; parameters can be set through their items
  // behind the report's back, so they are compared.
  const bool all = im.snapshot_names_generation != im.generation;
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
      if (all || text != value) text = value;
    } else if (all || im.var_stamp[slot.index] > im.snapshot_clock) {
      text = im.vars[slot.index].second;
    }
  }
  im.snapshot_clock = im.clock;
  if (im.objects_changed || snap.objects.size() != im.objects.size()) {
    snap.objects = im.objects;  // element-wise assignment keeps the capacity
    im.objects_changed = false;
  }
  snap.page = page_;
  snap.section = section;
  snap.def = plan.def;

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
        break;
      case ElementKind::Caption: {
        const ObjectState& o = im.objects[ep.caption_object].second;
        v.text = o.caption;
        v.visible = v.visible && o.enabled;
        break;
      }
      case ElementKind::Field: {
        auto fail = [&](const char* what) {
          throw ReportError("Report definition '" + definition_->file + "', section " +
                            std::to_string(section) + ": column '" + d.value + "' " +
                            what);
        };
        if (data_set_ == nullptr) fail("needs a main data set");
        if (ep.column == kUnresolved) {
          const TField* field = data_set_->FindField(d.value);
          if (field == nullptr) fail("not found in the main data set");
          ep.column = field->Index();
        }
        if (data_set_->IsEmpty()) {
          v.text.clear();
          break;
        }
        const TField& f = data_set_->Fields(ep.column);
        if (f.IsNull()) {
          v.text.clear();
        } else if (f.DataType() == FieldType::DateTime && !d.format.empty()) {
          v.text = FormatDateTime(d.format, f.AsDateTime());
        } else {
          v.text = f.AsString();
        }
        break;
      }
      case ElementKind::Line:
      case ElementKind::Box:
        v.text.clear();
        break;
    }
  }

  ++sections_printed_;
  for (size_t i = 0; i < im.sinks.size(); ++i) im.sinks[i]->OnSection(snap);
}

void TnrwReport::EndOfPage(bool /*new_page*/) {
  // The module always asks for a new page; the next band starts it.
  Impl& im = *impl_;
  if (im.stop && im.stop()) ThrowStopped();
  for (size_t i = 0; i < im.sinks.size(); ++i) im.sinks[i]->OnEndPage(page_);
  ++page_;
}

bool TnrwReport::ShowProgress(int current, int total) {
  return impl_->progress ? impl_->progress(current, total) : false;
}

void TnrwReport::AddSink(PageSink* sink) {
  auto& sinks = impl_->sinks;
  if (sink != nullptr && std::find(sinks.begin(), sinks.end(), sink) == sinks.end()) {
    sinks.push_back(sink);
  }
}

void TnrwReport::RemoveSink(PageSink* sink) {
  auto& sinks = impl_->sinks;
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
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
