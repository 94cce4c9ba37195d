// ValorPorExtenso: amounts in Brazilian Portuguese words.
#include <gtest/gtest.h>

#include <limits>

#include "nrw/exception.h"
#include "nrw/utils.h"
#include "tests/core/core_test_support.h"

namespace nrw {
namespace {

// The last non-zero group is joined with "e" when it is below 100 or a whole hundred: 1001 and
// 1200 take it, 1234 does not. "de" comes before the currency when the whole part ends in millions
// or billions, even if centavos follow. A zero whole part is dropped when there are centavos, and
// 1000 is "mil", without "um".
TEST(ValorPorExtenso, WritesAmountsInWords) {
  static const struct {
    double value;
    const char* words;
  } kCases[] = {
      {0, "zero reais"},
      {1, "um real"},
      {2, "dois reais"},
      {14, "quatorze reais"},
      {16, "dezesseis reais"},
      {21, "vinte e um reais"},
      {100, "cem reais"},
      {101, "cento e um reais"},
      {110, "cento e dez reais"},
      {999, "novecentos e noventa e nove reais"},
      {1000, "mil reais"},
      {1001, "mil e um reais"},
      {1100, "mil e cem reais"},
      {1200, "mil e duzentos reais"},
      {1234, "mil duzentos e trinta e quatro reais"},
      {2623, "dois mil seiscentos e vinte e três reais"},
      {2623.5, "dois mil seiscentos e vinte e três reais e cinquenta centavos"},
      {100000, "cem mil reais"},
      {101000, "cento e um mil reais"},
      {1000000, "um milhão de reais"},
      {1000000.01, "um milhão de reais e um centavo"},
      {1001000, "um milhão e mil reais"},
      {1200300, "um milhão duzentos mil e trezentos reais"},
      {2000000, "dois milhões de reais"},
      {2500000.50, "dois milhões e quinhentos mil reais e cinquenta centavos"},
      {1000000000, "um bilhão de reais"},
      {1500000000, "um bilhão e quinhentos milhões de reais"},
      {3000000001, "três bilhões e um reais"},
      {0.01, "um centavo"},
      {0.5, "cinquenta centavos"},
      {0.99, "noventa e nove centavos"},
      {1.01, "um real e um centavo"},
      {1234.56, "mil duzentos e trinta e quatro reais e cinquenta e seis centavos"},
      {0.005, "um centavo"},    // rounded half away from zero
      {0.995, "um real"},
      {2.675, "dois reais e sessenta e oito centavos"},
      {-1.5, "menos um real e cinquenta centavos"},
      {-0.001, "zero reais"},
      {999999999999.99,
       "novecentos e noventa e nove bilhões novecentos e noventa e nove milhões novecentos e "
       "noventa e nove mil novecentos e noventa e nove reais e noventa e nove centavos"},
  };
  for (const auto& c : kCases) {
    // Rounding to centavos comes before the choice of words: 0.995 becomes 1.00 and takes the
    // singular "um real", and -0.001 becomes zero and loses its "menos".
    EXPECT_EQ(ValorPorExtenso(c.value, "real", "reais"), c.words) << c.value;
  }
}

// The names are used as passed in, and the "de" after millions is still added in front of them.
TEST(ValorPorExtenso, UsesTheGivenCurrencyNames) {
  EXPECT_EQ(ValorPorExtenso(1, "dólar", "dólares"), "um dólar");
  EXPECT_EQ(ValorPorExtenso(2000000, "dólar", "dólares"), "dois milhões de dólares");
}

// The limit is the largest amount whose highest group is still billions; 1e12 is the first whole
// number past it.
TEST(ValorPorExtenso, RejectsAmountsAboveTheBillions) {
  EXPECT_EQ(test::MessageOf<ConvertError>([] { ValorPorExtenso(1e12, "real", "reais"); }),
            "The amount 1000000000000 is too large to write in words (at most "
            "999.999.999.999,99)");
  // The limit holds after rounding: .996 rounds up to 1000000000000.00 and is refused, while the
  // table above accepts .99. The message shows the amount as given, not rounded.
  EXPECT_EQ(test::MessageOf<ConvertError>(
                [] { ValorPorExtenso(999999999999.996, "real", "reais"); }),
            "The amount 999999999999,996 is too large to write in words (at most "
            "999.999.999.999,99)");
  // Infinity gets its own message instead of the one about size.
  EXPECT_EQ(test::MessageOf<ConvertError>([] {
              ValorPorExtenso(std::numeric_limits<double>::infinity(), "real", "reais");
            }),
            "INF is not a finite number");
}

}  // namespace
}  // namespace nrw
