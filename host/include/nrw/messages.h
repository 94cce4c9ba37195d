// The texts people read (errors, warnings, progress, help) in their own
// language. Every such text is written in English in the code, inside Tr (or
// TrN for a text whose words depend on a number), and looked up in the
// message catalogue "nrw-report": Portuguese when the user's locale is
// pt_BR, English otherwise.
//
//   throw ReportError(Tr("Cannot open '%1': %2", path, reason));
//   std::fprintf(stderr, "%s\n", TrN("%1 fault", "%1 faults", n, n).c_str());
//
// %1 to %9 stand for the arguments in order (a translation may put them in
// another order); in a text with arguments %% is one percent sign, in one
// without them every character stands as it is. An argument is a text or a
// whole number.
//
// Texts printed the same in every language (the receipt's own captions and
// messages, report variable names, SQL, JSON keys) are not wrapped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "nrw/export.h"

// Marks a text for the catalogue where it is defined (a table, a constant):
// it is looked up with Tr where it is shown.
#ifndef N_
#define N_(text) text
#endif

namespace nrw {

// The catalogue's domain, and where its compiled catalogues are
// (<dir>/<language>/LC_MESSAGES/nrw-report.mo).
inline constexpr const char* kMessageDomain = "nrw-report";

// Chooses the language of the messages from the environment (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG, as GNU gettext does) and reads the catalogues
// from locale_dir. Called once by the program, before any thread starts.
// A language whose system locale is not installed is still honoured. The
// number, date and character formats of the process are not changed.
// Returns the language chosen ("pt_BR", or "" for English).
NRW_EXPORT std::string SetUpMessages(const std::string& locale_dir);

// The language SetUpMessages chose ("" for English, also before it ran).
NRW_EXPORT const std::string& MessageLanguage();

namespace messages_detail {

// One argument of a message, as text.
struct Arg {
  Arg(std::string_view text) : text(text) {}  // NOLINT: implicit on purpose
  Arg(const std::string& text) : text(text) {}  // NOLINT
  Arg(const char* text) : text(text == nullptr ? "" : text) {}  // NOLINT
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                          !std::is_same_v<T, char>,
                                      int> = 0>
  Arg(T number)  // NOLINT
      : owned(std::to_string(number)), text(owned) {}
  Arg(const Arg&) = delete;
  Arg& operator=(const Arg&) = delete;
  std::string owned;
  std::string_view text;
};

NRW_EXPORT const char* Lookup(const char* msgid);
NRW_EXPORT const char* LookupPlural(const char* singular, const char* plural, unsigned long n);
NRW_EXPORT std::string Fill(const char* text, const Arg* const* args, int count);

template <class... A>
std::string FillWith(const char* text, const A&... args) {
  static_assert(sizeof...(A) <= 9, "a message takes at most nine arguments");
  const Arg converted[] = {Arg(args)...};
  const Arg* pointers[sizeof...(A)];
  for (size_t i = 0; i < sizeof...(A); ++i) pointers[i] = &converted[i];
  return Fill(text, pointers, sizeof...(A));
}

}  // namespace messages_detail

// The catalogue's text for msgid (msgid itself when there is none), with
// %1..%9 filled from args.
inline std::string Tr(const char* msgid) { return messages_detail::Lookup(msgid); }

template <class... A>
std::string Tr(const char* msgid, const A&... args) {
  return messages_detail::FillWith(messages_detail::Lookup(msgid), args...);
}

// The singular or plural text for n, as the language counts, then filled
// like Tr. n is not an argument by itself: pass it again to show it.
template <class... A>
std::string TrN(const char* singular, const char* plural, uint64_t n, const A&... args) {
  const char* text = messages_detail::LookupPlural(singular, plural, static_cast<unsigned long>(n));
  if constexpr (sizeof...(A) == 0) {
    return text;
  } else {
    return messages_detail::FillWith(text, args...);
  }
}

}  // namespace nrw
