// CheckLayout: the faults of a report definition found without printing.
//
//   - an element that reaches past the right margin, or below the bottom
//     margin even when its band stands at the top of the page;
//   - two elements of a band that overlap while both show: elements under
//     the same switch and condition (lines, boxes and background elements
//     aside; elements under different switches may take turns in one
//     place);
//   - a text that does not fit its element even at the smallest size it
//     may shrink to, or has a character its font has no glyph for, for
//     every text the element is expected to show: a text element's own, an
//     object's caption as the definition gives it, the choices of a choice
//     parameter, a document element with each copy label, and the element's
//     "longest" text when it gives one.
// Texts are laid out by the same PageLayout a print uses.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nrw/export.h"
#include "platform/report/definition.h"

namespace nrw::render {

struct LayoutFault {
  int section = 0;
  int element = 0;  // index in the section's elements
  std::string message;
};

// Raises what opening the definition's fonts raises.
NRW_EXPORT std::vector<LayoutFault> CheckLayout(
    const std::shared_ptr<const ReportDefinition>& definition);

// "section 8, element 3 (variable pDiasFaltas): <message>".
NRW_EXPORT std::string DescribeFault(const ReportDefinition& definition,
                                     const LayoutFault& fault);

}  // namespace nrw::render
