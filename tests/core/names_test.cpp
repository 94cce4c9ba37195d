// Names that match without regard to ASCII case: the comparison, and a hash
// that agrees with it, at every length around the eight-byte steps.
#include "platform/core/names.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

namespace nrw::names {
namespace {

TEST(Names, MatchWithoutRegardToAsciiCaseOnly) {
  static const struct {
    const char* a;
    const char* b;
    bool same;
  } kCases[] = {
      {"", "", true},
      {"NomeFunc", "nomefunc", true},
      {"SEQRECIBOFERIAS", "SeqReciboFerias", true},
      {"CodigoFuncContrXYZ0123", "codigofunccontrxyz0123", true},  // past 16 bytes
      {"NomeFunc", "NomeFunc ", false},
      {"NomeFunc", "NomeFund", false},
      // The neighbours of the capitals are not letters: '@' is not '`', '['
      // is not '{'.
      {"@", "`", false},
      {"[", "{", false},
      {"A_Z", "a_z", true},
      // Bytes outside ASCII compare as they are.
      {"Férias", "FÉRIAS", false},
      {"Férias", "FéRIAS", true},
      {"\xC3\x89", "\xC3\xA9", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SameName(c.a, c.b), c.same) << '"' << c.a << "\" \"" << c.b << '"';
    EXPECT_EQ(SameName(c.b, c.a), c.same) << '"' << c.b << "\" \"" << c.a << '"';
    if (c.same) {
      EXPECT_EQ(NameHash{}(c.a), NameHash{}(c.b)) << c.a;
    }
  }
}

TEST(Names, EveryLengthAndEveryCapitalPositionHashesAlike) {
  const std::string base = "abcdefghijklmnopqrstuvwxyz_0123456789";
  for (size_t length = 0; length <= base.size(); ++length) {
    const std::string lower = base.substr(0, length);
    for (size_t at = 0; at < length; ++at) {
      std::string mixed = lower;
      if (mixed[at] >= 'a' && mixed[at] <= 'z') mixed[at] = static_cast<char>(mixed[at] - 32);
      ASSERT_TRUE(SameName(lower, mixed)) << mixed;
      ASSERT_EQ(NameHash{}(lower), NameHash{}(mixed)) << mixed;
      // One byte different is another name.
      std::string other = lower;
      other[at] = '#';
      ASSERT_FALSE(SameName(lower, other)) << other;
    }
  }
}

TEST(Names, KeyAMapThatFindsANameInAnyCase) {
  std::unordered_map<std::string, int, NameHash, NameEqual> map;
  const char* names[] = {"CodigoEmpresa", "CodigoFuncContr", "DataInicialFerias",
                         "SEQRECIBOFERIAS", "NomeFunc",      "a",
                         "pTotLiquidoExtenso", "Memorando1",  "etqSimulacao"};
  int i = 0;
  for (const char* name : names) map.emplace(name, i++);
  EXPECT_EQ(map.size(), 9u);
  EXPECT_EQ(map.at("codigoempresa"), 0);
  EXPECT_EQ(map.at("SeqReciboFerias"), 3);
  EXPECT_EQ(map.at("A"), 5);
  EXPECT_EQ(map.at("PTOTLIQUIDOEXTENSO"), 6);
  EXPECT_EQ(map.count("Memorando"), 0u);
  EXPECT_EQ(map.count("etqSimulacao1"), 0u);
}

}  // namespace
}  // namespace nrw::names
