// The platform's one UTF-8 decoder, and the places that count, cut and show
// text through it: a malformed byte is one character that reads as U+FFFD
// wherever a text goes.
#include "platform/core/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nrw/exception.h"
#include "nrw/format_settings.h"
#include "nrw/params.h"
#include "platform/sql/interval.h"
#include "platform/sql/sql_text.h"
#include "support/gtest_extra.h"

namespace nrw::utf8 {
namespace {

// A macro, not a constant, so that the compiler can join it with neighbouring literals: "a" FFFD
// "b" is one string of five bytes, a, EF, BF, BD and b.
#define FFFD "\xEF\xBF\xBD"

// Each row decodes the character at offset 0. A malformed start still has length 1, so a caller
// that steps by the length moves on and meets the next byte as a character of its own: E2 82 gives
// length 1, not 2, although both bytes belong to one broken sequence.
TEST(Utf8, DecodesWellFormedSequencesAndRefusesTheRest) {
  static const struct {
    const char* what;
    std::string text;
    bool valid;
    // Bytes consumed, which stays 1 for a malformed row however many bytes follow.
    size_t length;
    char32_t code;
  } kCases[] = {
      {"ASCII", "A", true, 1, 0x41},
      {"NUL", std::string(1, '\0'), true, 1, 0},
      {"two bytes", "\xC3\xA9", true, 2, 0xE9},
      {"lowest two-byte", "\xC2\x80", true, 2, 0x80},
      {"three bytes", "\xE2\x82\xAC", true, 3, 0x20AC},
      {"lowest three-byte", "\xE0\xA0\x80", true, 3, 0x800},
      {"below the surrogates", "\xED\x9F\xBF", true, 3, 0xD7FF},
      {"four bytes", "\xF0\x9F\x98\x80", true, 4, 0x1F600},
      {"highest", "\xF4\x8F\xBF\xBF", true, 4, 0x10FFFF},
      {"stray continuation", "\x80", false, 1, kReplacement},
      {"lead at the end", "\xC3", false, 1, kReplacement},
      {"lead before ASCII", "\xC3" "a", false, 1, kReplacement},
      {"three-byte cut short", "\xE2\x82", false, 1, kReplacement},
      {"four-byte cut short", "\xF0\x9F\x98", false, 1, kReplacement},
      {"overlong two-byte", "\xC0\xAF", false, 1, kReplacement},
      {"overlong C1", "\xC1\xBF", false, 1, kReplacement},
      {"overlong three-byte", "\xE0\x80\xAF", false, 1, kReplacement},
      {"overlong four-byte", "\xF0\x80\x80\xAF", false, 1, kReplacement},
      {"surrogate", "\xED\xA0\x80", false, 1, kReplacement},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, 1, kReplacement},
      {"F5", "\xF5\x80\x80\x80", false, 1, kReplacement},
      {"FF", "\xFF", false, 1, kReplacement},
  };
  for (const auto& c : kCases) {
    const Character ch = Decode(c.text, 0);
    EXPECT_EQ(ch.valid, c.valid) << c.what;
    EXPECT_EQ(ch.length, c.length) << c.what;
    EXPECT_EQ(static_cast<uint32_t>(ch.code), static_cast<uint32_t>(c.code)) << c.what;
    EXPECT_EQ(ch.offset, 0u) << c.what;
    // SequenceLength tells the two outcomes apart by the number alone: 0 for a malformed start,
    // where Decode gives 1.
    EXPECT_EQ(SequenceLength(c.text, 0), c.valid ? c.length : 0u) << c.what;
  }
}

// Length counts characters, so "Simões Peçanha" is 14 although it takes 16 bytes. Valid can
// lengthen a text, since one malformed byte becomes three: C0 AF goes in as 2 bytes and comes out
// as 6.
TEST(Utf8, TextsAreCountedAndMadeValidByteForByte) {
  static const struct {
    const char* what;
    std::string text;
    size_t length;
    std::string valid;
  } kCases[] = {
      {"empty", "", 0, ""},
      {"ASCII", "Recibo", 6, "Recibo"},
      {"accents", "Simões Peçanha", 14, "Simões Peçanha"},
      {"four-byte", "a\xF0\x9F\x98\x80" "b", 3, "a\xF0\x9F\x98\x80" "b"},
      {"stray byte", "a\xFF" "b", 3, "a" FFFD "b"},
      {"sequence cut short", "a\xE2\x82" "b", 4, "a" FFFD FFFD "b"},
      {"continuations alone", "\x80\x80\x80", 3, FFFD FFFD FFFD},
      {"overlong", "\xC0\xAF", 2, FFFD FFFD},
      {"surrogate", "\xED\xA0\x80", 3, FFFD FFFD FFFD},
      {"lead at the end", "ção\xC3", 4, "ção" FFFD},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Length(c.text), c.length) << c.what;
    EXPECT_EQ(Valid(c.text), c.valid) << c.what;
  }
}

TEST(Utf8, CharactersWalkTheTextInOrder) {
  const std::string text = "a\xC3\xA9\xFF\xF0\x9F\x98\x80";
  std::vector<size_t> offsets;
  std::vector<uint32_t> codes;
  for (const Character& c : Characters(text)) {
    offsets.push_back(c.offset);
    codes.push_back(static_cast<uint32_t>(c.code));
  }
  // The offsets are byte positions and grow by the length of each character: 1 for a, 2 for C3 A9,
  // 1 for the malformed FF, so the four-byte character starts at 4.
  EXPECT_EQ(offsets, (std::vector<size_t>{0, 1, 3, 4}));
  EXPECT_EQ(codes, (std::vector<uint32_t>{0x61, 0xE9, 0xFFFD, 0x1F600}));
  // An empty text must give equal iterators at once, or a range-for over it would run its body
  // with nothing to decode.
  EXPECT_TRUE(Characters("").begin() == Characters("").end());
}

// Both functions return a byte count, and only the meaning of the limit differs. For a, C3 A9, b
// and limit 2, two characters end at byte 3, but two bytes would split the second character, so
// the cut falls back to 1. A first character wider than the byte limit therefore gives 0, and a
// loop cutting pieces this way would not advance.
TEST(Utf8, PrefixesEndAtCharacterBoundaries) {
  static const struct {
    const char* what;
    std::string text;
    size_t limit;
    size_t of_characters;  // PrefixOfCharacters(text, limit)
    size_t of_bytes;       // PrefixOfBytes(text, limit)
  } kCases[] = {
      {"ASCII", "abcdef", 3, 3, 3},
      {"limit beyond the text", "abc", 10, 3, 3},
      {"zero", "abc", 0, 0, 0},
      {"two-byte across the byte limit", "a\xC3\xA9" "b", 2, 3, 1},
      {"two-byte within the byte limit", "a\xC3\xA9" "b", 3, 4, 3},
      {"four-byte", "\xF0\x9F\x98\x80" "a", 1, 4, 0},
      {"malformed bytes one by one", "\x80\x80\x80\x80", 2, 2, 2},
      {"cut sequence", "\xE2\x82" "ab", 2, 2, 2},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(PrefixOfCharacters(c.text, c.limit), c.of_characters) << c.what;
    EXPECT_EQ(PrefixOfBytes(c.text, c.limit), c.of_bytes) << c.what;
  }
}

// The places that cut, count or case-map text treat a malformed byte as the
// trace and the definition's messages do: one character, shown as U+FFFD.
TEST(Utf8, EveryPlaceReadsAMalformedByteAsOneReplacementCharacter) {
  // Messages shorten texts by characters.
  EXPECT_EQ(sql::Shorten("\xE2\x82" "abc", 2), FFFD FFFD "...");
  // Four characters are under the limit, so no "..." is added, yet the malformed bytes are still
  // replaced.
  EXPECT_EQ(sql::Shorten("a\x80\x80\x80", 60), "a" FFFD FFFD FFFD);
  EXPECT_EQ(sql::Shorten("S\xC3\xA3o Paulo", 3), "S\xC3\xA3o...");
  // The quoted text shows the replacement characters, while the byte named is the one found in the
  // input. Positions count from 1, so E2 after the digit is at 2.
  EXPECT_EQ(test::MessageOf<ConvertError>([] { sql::ParseInterval("1\xE2\x82"); }),
            "Invalid interval '1" FFFD FFFD
            "': unexpected byte 0xE2 at position 2 (only numbers, ',', '-' and blanks)");

  // Parameter names are counted in characters, at most 128.
  TnpqPowerParam params;
  // These 128 malformed bytes make 128 characters and just fit; one more is refused below with
  // ReportError.
  EXPECT_NO_THROW(params.Add(std::string(128, '\x80')));
  std::string accented;
  for (int i = 0; i < 128; ++i) accented += "\xC3\xA9";
  EXPECT_NO_THROW(params.Add(accented));  // 256 bytes, 128 characters
  EXPECT_THROW(params.Add(std::string(129, '\x80')), ReportError);

  // Case mapping replaces each malformed byte, not each malformed run.
  EXPECT_EQ(AnsiLowerCase("\xC3\x89" "A\xE2\x82" "B"), "\xC3\xA9" "a" FFFD FFFD "b");
  // Mapping reaches beyond ASCII: C3 A9 becomes C3 89, while the lone FF has no case and is
  // replaced.
  EXPECT_EQ(AnsiUpperCase("\xC3\xA9\xFF"), "\xC3\x89" FFFD);
}

}  // namespace
}  // namespace nrw::utf8
