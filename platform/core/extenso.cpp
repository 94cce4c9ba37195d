// ValorPorExtenso: an amount in Brazilian Portuguese words, lower case.
//
// Rules: the amount is rounded to cents half away from zero; groups of three
// digits read "cem" alone and "cento e ..." otherwise, with "e" between
// hundreds, tens and units; "mil" is never "um mil"; "um milhão", "dois
// milhões", "um bilhão". Between groups a blank, except before the last
// group that is not zero when it is below one hundred or a round hundred:
// "mil e cem", "mil e um", "dois mil seiscentos e vinte e três", "um milhão
// e quinhentos mil". An exact million or billion takes "de" before the
// currency ("um milhão de reais"). One unit takes the singular. Cents read
// "um centavo", "cinquenta centavos", joined to the units with " e "; cents
// alone read without the currency. Zero is "zero reais"; a negative amount
// starts with "menos ". Up to 999 999 999 999,99.
#include <cstdint>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "nrw/utils.h"
#include "platform/core/decimal_digits.h"

namespace nrw {

namespace {

const char* const kUnits[] = {"",      "um",    "dois",     "três",      "quatro",
                              "cinco", "seis",  "sete",     "oito",      "nove",
                              "dez",   "onze",  "doze",     "treze",     "quatorze",
                              "quinze", "dezesseis", "dezessete", "dezoito", "dezenove"};
const char* const kTens[] = {"",         "",         "vinte",   "trinta",  "quarenta",
                             "cinquenta", "sessenta", "setenta", "oitenta", "noventa"};
const char* const kHundreds[] = {"",           "cento",      "duzentos", "trezentos",
                                 "quatrocentos", "quinhentos", "seiscentos", "setecentos",
                                 "oitocentos",   "novecentos"};

// 1 to 999.
std::string Group(int n) {
  if (n == 100) return "cem";
  std::string out;
  const auto join = [&](const std::string& part) {
    if (!out.empty()) out += " e ";
    out += part;
  };
  if (n >= 100) join(kHundreds[n / 100]);
  const int rest = n % 100;
  if (rest >= 20) {
    join(kTens[rest / 10]);
    if (rest % 10) join(kUnits[rest % 10]);
  } else if (rest > 0) {
    join(kUnits[rest]);
  }
  return out;
}

// 1 to 999 999 999 999.
std::string Whole(int64_t n) {
  const int groups[] = {static_cast<int>(n / 1'000'000'000 % 1000),
                        static_cast<int>(n / 1'000'000 % 1000),
                        static_cast<int>(n / 1000 % 1000), static_cast<int>(n % 1000)};
  int last = 3;
  while (groups[last] == 0) --last;
  std::string out;
  for (int i = 0; i < 4; ++i) {
    const int g = groups[i];
    if (g == 0) continue;
    std::string words;
    switch (i) {
      case 0: words = Group(g) + (g == 1 ? " bilhão" : " bilhões"); break;
      case 1: words = Group(g) + (g == 1 ? " milhão" : " milhões"); break;
      case 2: words = g == 1 ? "mil" : Group(g) + " mil"; break;
      default: words = Group(g); break;
    }
    if (!out.empty()) out += i == last && (g < 100 || g % 100 == 0) ? " e " : " ";
    out += words;
  }
  return out;
}

}  // namespace

namespace {
std::string InWords(double value, const std::string& singular, const std::string& plural);
}  // namespace

std::string ValorPorExtenso(double value, const std::string& singular,
                            const std::string& plural) {
  return InWords(value, singular, plural);
}

namespace {

std::string InWords(double value, const std::string& singular, const std::string& plural) {
  const core::DecimalDigits d = core::RoundedDecimal(value, 2);
  if (d.integer.size() > 12) {
    throw ConvertError(nrw::Tr(
        "The amount %1 is too large to write in words (at most 999.999.999.999,99)",
        FloatToStr(value)));
  }
  const int64_t whole = d.integer.empty() ? 0 : std::stoll(d.integer);
  const int cents = std::stoi(d.fraction);
  if (whole == 0 && cents == 0) return "zero " + plural;
  std::string out = d.negative ? "menos " : "";
  if (whole > 0) {
    out += Whole(whole);
    if (whole % 1'000'000 == 0) out += " de";
    out += " " + (whole == 1 ? singular : plural);
  }
  if (cents > 0) {
    if (whole > 0) out += " e ";
    out += Group(cents) + (cents == 1 ? " centavo" : " centavos");
  }
  return out;
}

}  // namespace

}  // namespace nrw
