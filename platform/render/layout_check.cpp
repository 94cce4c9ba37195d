/*
 * Checks a report definition by arithmetic on its elements' rectangles and by trial layouts of
 * their expected texts. CheckLayout tests each element against the printable area, then a text
 * against earlier elements of its section for overlap, and last lays out the texts SamplesOf
 * gathers for it. Each text gets a page of its own from one shared PageLayout, and that page's
 * warnings about the element become faults. DescribeFault looks the element up again by section
 * and index to name it.
 */
#include "platform/render/layout_check.h"

#include <algorithm>
#include <cstdio>

#include "nrw/messages.h"
#include "platform/render/layout.h"
#include "platform/report/report.h"

namespace nrw::render {
namespace {

// Sums such as x + w carry rounding error, which must not turn an element ending exactly at a
// margin into a fault.
constexpr double kTolerance = 1e-6;  // mm
constexpr double kMinOverlap = 0.01;  // mm², less is a shared edge

const char* KindName(ElementKind kind) {
  switch (kind) {
    case ElementKind::Text: return "text";
    case ElementKind::Variable: return "variable";
    case ElementKind::Caption: return "caption";
    case ElementKind::Field: return "field";
    case ElementKind::Line: return "line";
    case ElementKind::Box: return "box";
    case ElementKind::Image: return "image";
    case ElementKind::Document: return "document";
  }
  return "element";
}

std::string Mm(double mm) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f mm", mm);
  return buffer;
}

// Whether two elements always show together: the same switches (a caption
// shows only while its own object is enabled) and the same condition.
bool ShowTogether(const ElementDef& a, const ElementDef& b) {
  // A caption's value names its object, so captions of different objects compare unequal. Other
  // kinds give an empty string, leaving the switch and the condition to decide.
  auto own = [](const ElementDef& e) {
    return e.kind == ElementKind::Caption ? e.value : std::string();
  };
  return a.object == b.object && own(a) == own(b) && a.when == b.when;
}

bool IsText(const ElementDef& e) {
  return e.kind != ElementKind::Line && e.kind != ElementKind::Box &&
         e.kind != ElementKind::Image;
}

// One text an element is expected to show, with the document position a
// document element shows it at.
struct Sample {
  std::string text;
  DocumentPosition document;
};

// Kinds without a case, such as Field, have only their longest text to try. With an empty result
// the element is not laid out at all.
std::vector<Sample> SamplesOf(const ReportDefinition& def, const ElementDef& e) {
  std::vector<Sample> out;
  auto add = [&out](std::string text) {
    if (!text.empty()) out.push_back(Sample{std::move(text), DocumentPosition()});
  };
  switch (e.kind) {
    case ElementKind::Text:
      add(e.value);
      break;
    case ElementKind::Caption:
      for (const ObjectDef& o : def.objects) {
        if (o.name == e.value) add(o.caption);
      }
      break;
    case ElementKind::Variable:
      if (const ParamDef* p = def.FindParameter(e.value)) {
        for (const ParamChoice& c : p->choices) add(c.value);
      }
      break;
    case ElementKind::Document: {
      // Two-digit page numbers, and every copy label.
      const int copies = std::max<int>(1, static_cast<int>(def.documents.copy_labels.size()));
      for (int copy = 1; copy <= copies; ++copy) {
        Sample s;
        s.document.number = 1;
        s.document.page = 10;
        s.document.pages = 10;
        s.document.copy = copy;
        s.text = DocumentText(def, e.pieces, s.document);
        if (!s.text.empty()) out.push_back(std::move(s));
      }
      break;
    }
    default:
      break;
  }
  if (!e.longest.empty()) add(e.longest);
  return out;
}

}  // namespace

// The definition must not be null. One element can get several faults, for instance one for each
// sample that does not fit.
std::vector<LayoutFault> CheckLayout(const std::shared_ptr<const ReportDefinition>& definition) {
  const ReportDefinition& def = *definition;
  std::vector<LayoutFault> faults;
  PageLayout layout(definition);
  // Both limits are measured from the margins, as element positions are. On a page 210 wide with
  // side margins of 10 the limit is 190, so an element at x 150 with w 45 ends at 195 and is
  // reported.
  const double right = def.page_width - def.margin_left - def.margin_right;
  const double bottom = def.page_height - def.margin_top - def.margin_bottom;

  for (const auto& [number, section] : def.sections) {
    const auto& elements = section.elements;
    for (size_t i = 0; i < elements.size(); ++i) {
      const ElementDef& e = elements[i];
      const int index = static_cast<int>(i);
      if (e.x + e.w > right + kTolerance) {
        faults.push_back({number, index,
                          nrw::Tr("reaches past the right margin: it ends %1 from the left "
                                  "margin, the printable width is %2",
                                  Mm(e.x + e.w), Mm(right))});
      }
      if (e.y + e.h > bottom + kTolerance) {
        faults.push_back({number, index,
                          nrw::Tr("reaches below the bottom margin even with its band at the "
                                  "top of the page: it ends %1 below the band's top, the "
                                  "printable height is %2",
                                  Mm(e.y + e.h), Mm(bottom))});
      }

      if (IsText(e) && !e.background) {
        // Looking only at earlier elements keeps a pair from being reported twice.
        for (size_t k = 0; k < i; ++k) {
          const ElementDef& o = elements[k];
          if (!IsText(o) && o.kind != ElementKind::Image) continue;
          if (o.background || !ShowTogether(o, e)) continue;
          // Spans 10 to 40 and 35 to 55 share min(40, 55) - max(10, 35) = 5; a negative result is
          // a gap.
          const double w = std::min(e.x + e.w, o.x + o.w) - std::max(e.x, o.x);
          const double h = std::min(e.y + e.h, o.y + o.h) - std::max(e.y, o.y);
          // Both sides are tested because two gaps would multiply to a positive area.
          if (w > 0 && h > 0 && w * h > kMinOverlap) {
            faults.push_back({number, index,
                              nrw::Tr("overlaps element %1 (%2 %3) by %4 x %5", k,
                                      KindName(o.kind), o.value, Mm(w), Mm(h))});
          }
        }
      }

      if (!IsText(e)) continue;
      for (const Sample& sample : SamplesOf(def, e)) {
        SectionSnapshot band;
        band.page = 1;
        band.section = number;
        band.def = &section;
        band.document = sample.document;
        // The band holds every element so that indexes in warnings match the definition's, but
        // only element i is visible.
        band.elements.resize(elements.size());
        for (size_t k = 0; k < elements.size(); ++k) {
          band.elements[k].def = &elements[k];
          band.elements[k].visible = k == i;
        }
        band.elements[i].text = sample.text;
        layout.Add(band);
        // Finish also empties the layout, so the next sample starts at the top margin again. The
        // page's own warnings are read because layout.Warnings() spans all pages and stops at
        // kMaxWarnings.
        const DisplayPage page = layout.Finish(1);
        for (const LayoutWarning& w : page.warnings) {
          if (w.element == index) faults.push_back({number, index, w.message});
        }
      }
    }
  }
  return faults;
}

// A section or index the definition lacks leaves just the bare numbers in the text.
std::string DescribeFault(const ReportDefinition& definition, const LayoutFault& fault) {
  std::string what = nrw::Tr("section %1, element %2", fault.section, fault.element);
  if (const SectionDef* s = definition.FindSection(fault.section)) {
    if (fault.element >= 0 && static_cast<size_t>(fault.element) < s->elements.size()) {
      const ElementDef& e = s->elements[static_cast<size_t>(fault.element)];
      // TRANSLATORS: %3 is the element's kind and value as the definition writes them.
      what = nrw::Tr("section %1, element %2 (%3)", fault.section, fault.element,
                     std::string(KindName(e.kind)) + (e.value.empty() ? "" : " " + e.value));
    }
  }
  return what + ": " + fault.message;
}

}  // namespace nrw::render
