#include "nrw/messages.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace nrw {
namespace {

std::string& Language() {
  static std::string language;
  return language;
}

// The first of the variables that name the locale of messages, as the C
// library reads them.
std::string LocaleFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "";
}

// "pt_BR.UTF-8@x" -> "pt_BR".
std::string LanguageOf(const std::string& locale) {
  const size_t end = locale.find_first_of(".@");
  return end == std::string::npos ? locale : locale.substr(0, end);
}

bool IsPlainC(const std::string& language) {
  return language.empty() || language == "C" || language == "POSIX";
}

// The language gettext will look up: LANGUAGE's first entry (it is read
// only when the locale is not C), else the locale's.
std::string ChosenLanguage(const std::string& locale) {
  if (IsPlainC(LanguageOf(locale))) return "";
  const char* language = std::getenv("LANGUAGE");
  std::string first;
  if (language != nullptr && language[0] != '\0') {
    first = language;
    first = first.substr(0, first.find(':'));
  } else {
    first = LanguageOf(locale);
  }
  return first.rfind("pt_BR", 0) == 0 ? "pt_BR" : "";
}

}  // namespace

std::string SetUpMessages(const std::string& locale_dir) {
  std::string locale = LocaleFromEnvironment();
  if (std::setlocale(LC_MESSAGES, "") == nullptr && !IsPlainC(LanguageOf(locale))) {
    // The system has no such locale (a container seldom has pt_BR). The
    // messages need only its name: gettext follows LANGUAGE under any
    // locale but C, and C.UTF-8 is always there.
    if (std::setlocale(LC_MESSAGES, "C.UTF-8") != nullptr) {
      const char* language = std::getenv("LANGUAGE");
      if (language == nullptr || language[0] == '\0') {
        setenv("LANGUAGE", LanguageOf(locale).c_str(), 1);
      }
    } else {
      locale.clear();
    }
  }
  bindtextdomain(kMessageDomain, locale_dir.c_str());
  // The catalogue's UTF-8 whatever the character set of the locale.
  bind_textdomain_codeset(kMessageDomain, "UTF-8");
  // The system's own texts inside ours (strerror) in UTF-8 too: under the
  // C locale's character set their accents would come out as '?'.
  bind_textdomain_codeset("libc", "UTF-8");
  Language() = ChosenLanguage(locale);
  return Language();
}

const std::string& MessageLanguage() { return Language(); }

namespace messages_detail {

const char* Lookup(const char* msgid) {
  if (msgid == nullptr || msgid[0] == '\0') return "";
  return dgettext(kMessageDomain, msgid);
}

const char* LookupPlural(const char* singular, const char* plural, unsigned long n) {
  return dngettext(kMessageDomain, singular, plural, n);
}

std::string Fill(const char* text, const Arg* const* args, int count) {
  std::string out;
  const size_t length = std::strlen(text);
  out.reserve(length + 16 * static_cast<size_t>(count));
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '%' && i + 1 < length) {
      const char next = text[i + 1];
      if (next == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (next >= '1' && next <= '9') {
        const int index = next - '1';
        if (index < count) {
          out += args[index]->text;
          ++i;
          continue;
        }
      }
    }
    out += c;
  }
  return out;
}

}  // namespace messages_detail
}  // namespace nrw
