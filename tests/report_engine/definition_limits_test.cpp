// Hostile definitions: lengths out of their ranges, nesting that would
// exhaust the stack of a recursive reader, files too large to hold.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "engine_support.h"
#include "platform/report/definition.h"

namespace {

using Json = nlohmann::ordered_json;

// Passed to ParseDefinition beside the text, so it serves here as the prefix expected in error
// messages; the tests put no file at this path.
constexpr const char* kFile = "layouts/x.json";

struct LengthCase {
  const char* what;
  // A std::function, so that lambdas which capture the element helper and lambdas which capture
  // nothing fit in one table.
  std::function<void(Json&)> change;
  std::string message;  // after "layouts/x.json: "; empty: accepted
};

TEST(DefinitionLimits, LengthsOutsideTheirRangeAreRefusedNamingPathAndRange) {
  const std::string page = "expected a number from 10 to 5000 mm";
  const std::string margin = "expected a number from 0 to 5000 mm";
  // The 210 and 297 in these two texts are the page size of the shared definition, so they must
  // change together with it.
  const std::string across = "expected a number from 0 to 210 mm (the page width)";
  const std::string down = "expected a number from 0 to 297 mm (the page height)";
  const std::string size = "expected a number from 1 to 500 points";
  const std::string stroke = "expected a number from 0.01 to 10 mm";
  // Edits the one element that the expected paths call sections[0].elements[3]. The cases capture
  // this helper by reference, which holds because they run before the test function returns.
  auto element = [](Json& j, const char* key, Json v) {
    j["sections"][0]["elements"][3][key] = std::move(v);
  };
  const LengthCase cases[] = {
      {"huge page width", [](Json& j) { j["page"]["width"] = 1e308; }, "page.width: " + page},
      {"huge page height", [](Json& j) { j["page"]["height"] = 1e308; },
       "page.height: " + page},
      {"page wider than PDF allows", [](Json& j) { j["page"]["width"] = 5000.5; },
       "page.width: " + page},
      {"page too small to draw on", [](Json& j) { j["page"]["height"] = 9.99; },
       "page.height: " + page},
      {"page width beyond 64 bits",
       [](Json& j) { j["page"]["width"] = Json::parse("18446744073709551615"); },
       "page.width: " + page},
      {"huge margin", [](Json& j) { j["page"]["margins"]["right"] = 1e308; },
       "page.margins.right: " + margin},
      {"negative tiny margin", [](Json& j) { j["page"]["margins"]["bottom"] = -1e-9; },
       "page.margins.bottom: " + margin},
      {"huge x", [&](Json& j) { element(j, "x", 1e308); }, "sections[0].elements[3].x: " + across},
      {"x past the page", [&](Json& j) { element(j, "x", 210.001); },
       "sections[0].elements[3].x: " + across},
      {"huge negative y", [&](Json& j) { element(j, "y", -1e308); },
       "sections[0].elements[3].y: " + down},
      {"w wider than the page", [&](Json& j) { element(j, "w", 211); },
       "sections[0].elements[3].w: " + across},
      {"h taller than the page", [&](Json& j) { element(j, "h", 1e300); },
       "sections[0].elements[3].h: " + down},
      {"band taller than the page", [](Json& j) { j["sections"][2]["height"] = 297.5; },
       "sections[2].height: " + down},
      {"huge font size", [](Json& j) { j["fonts"]["bold"]["size"] = 1e308; },
       "fonts.bold.size: " + size},
      {"font too small to read", [](Json& j) { j["fonts"]["bold"]["size"] = 0.5; },
       "fonts.bold.size: " + size},
      {"huge line width", [&](Json& j) { element(j, "line_width", 1e308); },
       "sections[0].elements[3].line_width: " + stroke},
      {"line too thin to write", [&](Json& j) { element(j, "line_width", 1e-300); },
       "sections[0].elements[3].line_width: " + stroke},
      {"box stroke too wide", [](Json& j) { j["sections"][2]["elements"][0]["line_width"] = 10.5; },
       "sections[2].elements[0].line_width: " + stroke},
      // The ends of every range are lengths a definition may use.
      {"smallest page", [](Json& j) {
         j["page"] = {{"width", 10},
                      {"height", 10},
                      {"margins", {{"left", 1}, {"top", 1}, {"right", 1}, {"bottom", 1}}}};
         // The shared definition's bands are replaced, as their lengths were chosen for a larger
         // page. The band's height equals the page's 10 mm although the margins take 2 mm of it: a
         // band is measured against the page, not against the space between the margins.
         // Json::array states the outer level, which braces alone would leave to the library to
         // infer.
         j["sections"] = Json::array({{{"number", 8}, {"height", 10}}});
       }, ""},
      {"largest page", [](Json& j) { j["page"]["width"] = 5000; j["page"]["height"] = 5000; },
       ""},
      {"element at the page's far corner",
       [&](Json& j) {
         // Each length is checked against the page by itself, not as a sum: x 210 with w 210 would
         // reach 420 mm and is still accepted.
         element(j, "x", 210);
         element(j, "y", 297);
         element(j, "w", 210);
         element(j, "h", 297);
       },
       ""},
      {"band as tall as the page", [](Json& j) { j["sections"][2]["height"] = 297; }, ""},
      {"smallest and largest font", [](Json& j) {
         j["fonts"]["normal"]["size"] = 1;
         j["fonts"]["bold"]["size"] = 500;
       }, ""},
      {"thinnest and widest line", [&](Json& j) {
         // The two ends go to two elements, since one element holds a single line_width.
         element(j, "line_width", 0.01);
         j["sections"][2]["elements"][0]["line_width"] = 10;
       }, ""},
  };
  // Parsed once and copied for each case, so that one case's change can't reach the next.
  const Json base = Json::parse(engine_test::kDefinitionJson);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json j = base;
    c.change(j);
    if (c.message.empty()) {
      // The change passes through dump because the parser takes text. The huge values are finite
      // for this reason: dump writes 1e308 as a number but would write infinity as null.
      EXPECT_NO_THROW(nrw::ParseDefinition(j.dump(), kFile));
    } else {
      EXPECT_THROW_MSG(nrw::ParseDefinition(j.dump(), kFile), nrw::DefinitionError,
                       std::string(kFile) + ": " + c.message);
    }
  }
}

// Element and band ranges follow the page the definition declares.
TEST(DefinitionLimits, ElementRangesFollowThePage) {
  Json j = Json::parse(engine_test::kDefinitionJson);
  j["page"] = {{"width", 100}, {"height", 150}, {"margins", {{"left", 5}, {"right", 5}}}};
  // Brings this element within the new 100 mm width, so that the error expected below can only
  // come from sections[1].
  j["sections"][0]["elements"][3]["w"] = 90;
  // Within the 210 mm of the shared definition's page but past this one's 100 mm, so a fixed range
  // would let it through.
  j["sections"][1]["elements"][2]["x"] = 100.5;
  EXPECT_THROW_MSG(nrw::ParseDefinition(j.dump(), kFile), nrw::DefinitionError,
                   std::string(kFile) +
                       ": sections[1].elements[2].x: expected a number from 0 to 100 mm "
                       "(the page width)");
  // Valid again, or this element would still be refused and the band's height below might not be
  // the error reported.
  j["sections"][1]["elements"][2]["x"] = 60;
  j["sections"][2]["height"] = 151;
  EXPECT_THROW_MSG(nrw::ParseDefinition(j.dump(), kFile), nrw::DefinitionError,
                   std::string(kFile) +
                       ": sections[2].height: expected a number from 0 to 150 mm (the page "
                       "height)");
}

// All the openings, then all the closings: depth 2 with brackets gives [[]]. The depth must not be
// negative, as the cast would turn it into a huge length.
std::string Nested(int depth, char open, char close) {
  return std::string(static_cast<size_t>(depth), open) +
         std::string(static_cast<size_t>(depth), close);
}

// The definition with a comment holding `comment` as its first key, on a line
// of its own: {\n"_c": <comment>,\n...}.
std::string WithComment(const std::string& comment) {
  // Parsing and dumping gives compact text whose first character is the opening brace, however the
  // source literal is laid out.
  const std::string rest = Json::parse(engine_test::kDefinitionJson).dump();
  return "{\n\"_c\": " + comment + ",\n" + rest.substr(1);
}

TEST(DefinitionLimits, NestingDeeperThanTheLimitIsRefusedWhereItStarts) {
  const std::string deeper = ": arrays and objects nested deeper than 64 levels, the most a "
                             "report definition may nest";
  // The top-level object is the first level; the comment's arrays start at
  // column 7, so the 64th of them is the 65th level.
  EXPECT_NO_THROW(nrw::ParseDefinition(WithComment(Nested(63, '[', ']')), kFile));
  // The first array opens at column 7, so the 64th opens at 7 + 63 = 70.
  EXPECT_THROW_MSG(nrw::ParseDefinition(WithComment(Nested(64, '[', ']')), kFile),
                   nrw::DefinitionError, std::string(kFile) + ": line 2, column 70" + deeper);

  std::string objects;
  // Each level adds five characters, so the 65th object opens at column 64 * 5 + 1 = 321.
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  objects += "1" + std::string(100000, '}');
  // The position is that of the first level past the limit, however deep the text goes on: 64 and
  // 100 000 arrays in a comment both give column 70. The arrays never closed must report their
  // depth too, not the missing end of the text.
  const struct {
    const char* what;
    std::string text;
    std::string where;
  } cases[] = {
      {"100 000 nested arrays", Nested(100000, '[', ']'), "line 1, column 65"},
      {"100 000 nested arrays never closed", std::string(100000, '['), "line 1, column 65"},
      {"100 000 nested objects", objects, "line 1, column 321"},
      {"deep inside a comment", WithComment(Nested(100000, '[', ']')), "line 2, column 70"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW_MSG(nrw::ParseDefinition(c.text, kFile), nrw::DefinitionError,
                     std::string(kFile) + ": " + c.where + deeper);
  }
}

TEST(DefinitionLimits, BracketsInsideTextsDoNotCountAsNesting) {
  const std::string brackets(1000, '[');
  // The JSON string starts with an escaped quote, which must not end it, and finishes with an
  // escaped backslash, after which the quote does end it. A scan that misreads the first would
  // count the 1000 brackets; one that misreads the last would run on into the rest of the
  // definition.
  auto def = nrw::ParseDefinition(
      WithComment("\"\\\"" + brackets + "\\\\\""), kFile);
  EXPECT_EQ(def->sections.size(), 3u);
  Json j = Json::parse(engine_test::kDefinitionJson);
  // The same traps in a field the definition keeps: dump escapes the quote and the backslash, and
  // the title must come back unchanged.
  j["title"] = "\"{[" + std::string(500, '{') + "\\";
  EXPECT_EQ(nrw::ParseDefinition(j.dump(), kFile)->title, j["title"].get<std::string>());
}

// A definition padded with blanks to `bytes` bytes.
std::string Padded(size_t bytes) {
  std::string text = Json::parse(engine_test::kDefinitionJson).dump();
  // JSON allows blanks after the value, so the padded text stays valid. A size below the
  // definition's own length would cut it instead.
  text.resize(bytes, ' ');
  return text;
}

TEST(DefinitionLimits, FilesLargerThanTheLimitAreRefusedUnread) {
  // The limit is spelled out here while the files are sized from kMaxDefinitionBytes, so a new
  // limit needs both changed.
  const std::string larger =
      ": larger than 16 MB (16777216 bytes), the most a report definition may hold";
  engine_test::TempDir dir;
  // Exactly at the limit is accepted; the single byte more in the next file is what gets refused.
  engine_test::WriteFile(dir / "at-limit.json", Padded(nrw::kMaxDefinitionBytes));
  engine_test::WriteFile(dir / "over-limit.json", Padded(nrw::kMaxDefinitionBytes + 1));

  EXPECT_EQ(nrw::LoadDefinition(dir / "at-limit.json")->sections.size(), 3u);
  EXPECT_THROW_MSG(nrw::LoadDefinition(dir / "over-limit.json"), nrw::DefinitionError,
                   (dir / "over-limit.json") + larger);
  // The limit also holds for text handed over directly, and the error then carries the given name
  // instead of a path on disk.
  EXPECT_THROW_MSG(nrw::ParseDefinition(Padded(nrw::kMaxDefinitionBytes + 1), kFile),
                   nrw::DefinitionError, std::string(kFile) + larger);
}

}  // namespace
