// Strict text conversions: a value or a ConvertError.
#include <cstdint>
#include <string>

#include "nrw/exception.h"
#include "nrw/variant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  nrw::Variant v(text);
  // Each conversion has its own try, so one that raises does not keep the next from running.
  try { v.AsInteger(); } catch (const nrw::Exception&) {}
  try { v.AsInt64(); } catch (const nrw::Exception&) {}
  try { v.AsFloat(); } catch (const nrw::Exception&) {}
  try { v.AsDateTime(); } catch (const nrw::Exception&) {}
  try { v.AsBoolean(); } catch (const nrw::Exception&) {}
  int out = 0;
  bool ok = nrw::TryStrToInt(text, out);
  try {
    int strict = nrw::StrToInt(text);
    // Text such as "12" must give 12 both ways; a refusal by TryStrToInt must come with a raise
    // from StrToInt, and the reverse.
    if (!ok || strict != out) __builtin_trap();  // both readings agree
  } catch (const nrw::Exception&) {
    if (ok) __builtin_trap();
  }
  return 0;
}
