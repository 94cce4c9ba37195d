/*
 * Checks how JSON report definitions become a ReportDefinition, and the exact message raised when
 * they cannot. ParseDefinition works on text handed to it together with a file name, while
 * LoadDefinition starts from a path on disk; faults in the definition surface as DefinitionError.
 * Most tests start from the shared definition in engine_support.h, read it as it is or edit a
 * copy, and address its parts by array position. Reordering that JSON therefore shifts the indexes
 * expected here. The font checks need the DejaVu fonts installed in the system folder named below.
 */
#include "platform/report/definition.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "engine_support.h"

namespace {

using Json = nlohmann::ordered_json;

// The tests pass the definition text themselves, so this name only has to appear in results: it
// prefixes each message, and its folder part, layouts, is the first place listed when a font file
// is not found.
constexpr const char* kFile = "layouts/x.json";
// Folder in which font names without a path are expected to resolve when the definition's own
// folder has no such file.
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu";

// Compares the parsed shared definition with its JSON field by field, including values the JSON
// leaves out. The ASSERT_ size checks come before indexing, so a short list ends the test instead
// of reading past its end.
TEST(LoadDefinition, ReadsEveryPartOfTheDefinition) {
  auto def = engine_test::TestDefinition();

  EXPECT_EQ(def->file, engine_test::kDefinitionFile);
  EXPECT_EQ(def->title, "Recibo de teste");
  EXPECT_EQ(def->page_width, 210);
  EXPECT_EQ(def->page_height, 297);
  EXPECT_EQ(def->margin_left, 12);
  EXPECT_EQ(def->margin_top, 10);
  EXPECT_EQ(def->margin_right, 12);
  EXPECT_EQ(def->margin_bottom, 10);

  // The JSON object holds three keys, but "default" names a font rather than declaring one, so two
  // fonts remain.
  ASSERT_EQ(def->fonts.size(), 2u);
  EXPECT_EQ(def->default_font, "normal");
  // An empty key yields the default font. An undeclared key, as with "italic" below, yields null
  // and does not fall back to the default.
  EXPECT_EQ(def->FindFont("")->key, "normal");
  EXPECT_EQ(def->FindFont("bold")->size, 9);
  // The JSON gives only the bare file name; the parsed font carries the full path at which it was
  // found.
  EXPECT_EQ(def->FindFont("bold")->file, std::string(kDejaVu) + "/DejaVuSans-Bold.ttf");
  EXPECT_EQ(def->FindFont("italic"), nullptr);

  ASSERT_EQ(def->parameters.size(), 3u);
  EXPECT_EQ(def->parameters[0].name, "pQuantCopia");
  EXPECT_EQ(def->parameters[0].default_value, "1");
  EXPECT_EQ(def->parameters[0].label, "Cópias");
  // R0 declares no default, which reads as an empty text and not as an error.
  EXPECT_EQ(def->parameters[1].default_value, "");

  ASSERT_EQ(def->objects.size(), 2u);
  EXPECT_TRUE(def->objects[0].enabled);
  EXPECT_EQ(def->objects[0].caption, "Período de férias");
  EXPECT_FALSE(def->objects[1].enabled);

  ASSERT_EQ(def->sections.size(), 3u);
  // Sections are looked up by their number, not by position: 8, 10 and 11 are declared, so 9 gives
  // null although three sections exist.
  EXPECT_EQ(def->FindSection(9), nullptr);
  const nrw::SectionDef* header = def->FindSection(8);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->height, 20);
  ASSERT_EQ(header->elements.size(), 4u);
  const auto& e = header->elements;
  EXPECT_EQ(e[0].kind, nrw::ElementKind::Text);
  EXPECT_EQ(e[0].font, "bold");
  // This element has no "align" key, so Left is the default; the next element sets "right"
  // explicitly.
  EXPECT_EQ(e[0].align, nrw::Align::Left);
  EXPECT_EQ(e[1].kind, nrw::ElementKind::Variable);
  EXPECT_EQ(e[1].object, "Etiqueta16");
  EXPECT_EQ(e[1].align, nrw::Align::Right);
  EXPECT_EQ(e[1].y, 5);
  EXPECT_EQ(e[2].kind, nrw::ElementKind::Caption);
  EXPECT_TRUE(e[2].wrap);
  EXPECT_EQ(e[3].kind, nrw::ElementKind::Line);
  EXPECT_EQ(e[3].line_width, 0.5);
  const auto& fields = def->FindSection(10)->elements;
  EXPECT_EQ(fields[0].kind, nrw::ElementKind::Field);
  EXPECT_EQ(fields[0].format, "dd/mm/yyyy");
  // The exact comparison works because the stored default and this literal are the same double; a
  // value kept in single precision would not equal 0.3.
  EXPECT_EQ(fields[1].line_width, 0.3);  // the default
  EXPECT_EQ(def->FindSection(11)->elements[0].kind, nrw::ElementKind::Box);
}

TEST(LoadDefinition, OptionalPartsTakeTheirDefaults) {
  // The smallest definition these tests accept: one font with only a file, and one section with
  // only a number and a height. The underscore key must pass, although other unknown keys are
  // rejected at the top level.
  auto def = nrw::ParseDefinition(R"({
    "fonts": {"default": "f", "f": {"file": "DejaVuSans.ttf"}},
    "sections": [{"number": 99, "height": 0}],
    "_comment": "keys beginning with an underscore are comments"})",
                                  kFile);
  // From here on the values come from the parser and not from the text: no title, a 210 x 297 mm
  // page, 10 mm margins and a 9 point font.
  EXPECT_EQ(def->title, "");
  EXPECT_EQ(def->page_width, 210);
  EXPECT_EQ(def->page_height, 297);
  EXPECT_EQ(def->margin_left, 10);
  EXPECT_EQ(def->FindFont("")->size, 9);
  EXPECT_TRUE(def->parameters.empty());
  EXPECT_TRUE(def->objects.empty());
  // Number 99 is the top of the accepted range and height 0 the bottom of its own, so this section
  // also shows that both limits are inclusive.
  ASSERT_NE(def->FindSection(99), nullptr);
  EXPECT_TRUE(def->FindSection(99)->elements.empty());
}

// One way to break the shared definition, with the message it must give.
struct BadDefinition {
  const char* what;
  // Receives the whole document by reference, so a case may edit one value, erase a key or replace
  // the top level altogether.
  std::function<void(Json&)> change;
  std::string message;  // after "layouts/x.json: "
};

// Each case puts one fault into a fresh copy of the valid definition and compares the complete
// message. Paths in messages use array positions, not section numbers: sections[2] is the section
// numbered 11. Giving it number 8 must point back to sections[0], the first holder of that number.
TEST(LoadDefinition, RejectsAFaultNamingFilePathAndWhatWasExpected) {
  // The message lists the kinds in a fixed order, so a new element kind has to be added here at
  // the same place.
  const std::string kinds =
      "expected one of text, variable, caption, field, line, box, image, document";
  // A document element that is valid in itself. The cases using it fail either because the
  // definition has no "documents" or because they then change its value.
  const Json page_number = {{"kind", "document"}, {"x", 0}, {"y", 0}, {"w", 40}, {"h", 4},
                            {"value", "Página {page} de {pages}"}};
  // Adds the least "documents" part a case needs, tied to an object the shared definition
  // declares, so that the fault under test is the one left to report.
  auto with_documents = [](Json& j) { j["documents"] = {{"continued_by", "Etiqueta16"}}; };
  // Shared by four cases that miss the range in different ways: 7 and 100 lie just outside it, 9.5
  // is not whole, and "9" is a text even though it reads as a valid number.
  const std::string numbers = "expected an integer 8 to 99";
  // The limit comes from the page of the definition being parsed, so this text and the next follow
  // the shared definition's 210 x 297 mm; a change of its size must be repeated here.
  const std::string across = "expected a number from 0 to 210 mm (the page width)";
  const std::string down = "expected a number from 0 to 297 mm (the page height)";
  const BadDefinition cases[] = {
      {"unknown element kind",
       [](Json& j) { j["sections"][2]["elements"][0]["kind"] = "txt"; },
       "sections[2].elements[0].kind: " + kinds},
      {"element without kind",
       [](Json& j) { j["sections"][0]["elements"][1].erase("kind"); },
       "sections[0].elements[1].kind: " + kinds},
      {"section number too small", [](Json& j) { j["sections"][1]["number"] = 7; },
       "sections[1].number: " + numbers},
      {"section number too large", [](Json& j) { j["sections"][1]["number"] = 100; },
       "sections[1].number: " + numbers},
      {"section number not integral", [](Json& j) { j["sections"][1]["number"] = 9.5; },
       "sections[1].number: " + numbers},
      {"section number as text", [](Json& j) { j["sections"][1]["number"] = "9"; },
       "sections[1].number: " + numbers},
      {"duplicate section number", [](Json& j) { j["sections"][2]["number"] = 8; },
       "sections[2].number: expected a section number not already used by sections[0]"},
      {"section without height", [](Json& j) { j["sections"][0].erase("height"); },
       "sections[0].height: " + down},
      {"negative width", [](Json& j) { j["sections"][0]["elements"][0]["w"] = -1; },
       "sections[0].elements[0].w: " + across},
      {"position as text", [](Json& j) { j["sections"][0]["elements"][3]["y"] = "15"; },
       "sections[0].elements[3].y: " + down},
      {"zero line width",
       [](Json& j) { j["sections"][0]["elements"][3]["line_width"] = 0; },
       "sections[0].elements[3].line_width: expected a number from 0.01 to 10 mm"},
      {"unknown alignment",
       [](Json& j) { j["sections"][0]["elements"][1]["align"] = "justify"; },
       "sections[0].elements[1].align: expected one of left, center, right"},
      {"wrap as text", [](Json& j) { j["sections"][0]["elements"][2]["wrap"] = "yes"; },
       "sections[0].elements[2].wrap: expected true or false"},
      {"variable without name",
       [](Json& j) { j["sections"][0]["elements"][1]["value"] = ""; },
       "sections[0].elements[1].value: expected a non-empty text"},
      {"field without column",
       [](Json& j) { j["sections"][1]["elements"][2].erase("value"); },
       "sections[1].elements[2].value: expected a non-empty text"},
      {"unknown font key",
       [](Json& j) { j["sections"][0]["elements"][0]["font"] = "italic"; },
       "sections[0].elements[0].font: expected one of normal, bold"},
      {"element tied to an undeclared object",
       [](Json& j) { j["sections"][0]["elements"][1]["object"] = "Etiqueta99"; },
       "sections[0].elements[1].object: expected the name of a declared object"},
      {"caption of an undeclared object",
       [](Json& j) { j["sections"][0]["elements"][2]["value"] = "Memorando2"; },
       "sections[0].elements[2].value: expected the name of a declared object"},
      {"unknown element key",
       [](Json& j) { j["sections"][0]["elements"][0]["colour"] = "red"; },
       "sections[0].elements[0].colour: unexpected key; expected one of kind, x, y, w, "
       "h, value, object, font, align, wrap, line_width, format, when, color, opacity, angle, "
       "background, longest"},
      {"colour by name", [](Json& j) { j["sections"][0]["elements"][0]["color"] = "grey"; },
       "sections[0].elements[0].color: expected a colour \"#RRGGBB\""},
      {"opacity of nothing", [](Json& j) { j["sections"][0]["elements"][0]["opacity"] = 0; },
       "sections[0].elements[0].opacity: expected a number from 0.05 to 1 (1 opaque)"},
      {"angle past a turn", [](Json& j) { j["sections"][0]["elements"][0]["angle"] = 400; },
       "sections[0].elements[0].angle: expected a number from -360 to 360 degrees"},
      {"condition without a test",
       [](Json& j) { j["sections"][0]["elements"][1]["when"] = {{"variable", "pSimulacao"}}; },
       "sections[0].elements[1].when: expected one of \"equals\" (a text) or \"at_least\" "
       "(a number)"},
      {"condition without a variable",
       [](Json& j) { j["sections"][0]["elements"][1]["when"] = {{"equals", "1"}}; },
       "sections[0].elements[1].when.variable: expected a non-empty text"},
      {"number format that is no pattern",
       [](Json& j) { j["sections"][0]["elements"][1]["format"] = "#,##0.00;;;'"; },
       "sections[0].elements[1].format: expected a number pattern such as #,##0.00"},
      {"image file name with an open brace",
       [](Json& j) {
         // The whole element is replaced, because braces are tested here in an image's file name.
         // The brace before CodigoEmpresa is never closed; the message also tells how to write a
         // literal brace.
         j["sections"][0]["elements"][0] = {{"kind", "image"}, {"x", 0}, {"y", 0}, {"w", 40},
                                            {"h", 8}, {"value", "logo-{CodigoEmpresa"}};
       },
       "sections[0].elements[0].value: expected braces that pair up: '{' without '}' (write {{ "
       "for a brace)"},
      {"document element without documents",
       [&](Json& j) { j["sections"][0]["elements"][0] = page_number; },
       "sections[0].elements[0].kind: a document element needs the definition's \"documents\""},
      {"document element with an unknown fact",
       [&](Json& j) {
         // Without this the fault of the previous case, a document element in a definition without
         // "documents", would be present as well.
         with_documents(j);
         j["sections"][0]["elements"][0] = page_number;
         // Only the placeholder is wrong: {sheet} is not one of the four facts a document element
         // may show.
         j["sections"][0]["elements"][0]["value"] = "Folha {sheet}";
       },
       "sections[0].elements[0].value: '{sheet}': expected one of {page}, {pages}, {copy}, "
       "{copy_label}"},
      {"documents continued by an undeclared object",
       [](Json& j) { j["documents"] = {{"continued_by", "Etiqueta38"}}; },
       "documents.continued_by: expected the name of a declared object"},
      {"copy label with a page number",
       [&](Json& j) {
         with_documents(j);
         // The first label is valid and the second is not, so the path must end in [1]. Labels
         // accept {copy} alone, a narrower set than document elements, where {page} is allowed.
         j["documents"]["copy_labels"] = {"{copy}ª via", "via da página {page}"};
       },
       "documents.copy_labels[1]: '{page}': expected one of {copy}"},
      {"outline as one text",
       [&](Json& j) {
         with_documents(j);
         // A single text is not taken as a list of one; the outline has to be an array.
         j["documents"]["outline"] = "{NomeEmpresa}";
       },
       "documents.outline: expected an array of texts"},
      {"unknown section key", [](Json& j) { j["sections"][0]["heigth"] = 20; },
       "sections[0].heigth: unexpected key; expected one of number, height, elements"},
      {"elements not an array", [](Json& j) { j["sections"][2]["elements"] = Json::object(); },
       "sections[2].elements: expected an array"},
      {"sections missing", [](Json& j) { j.erase("sections"); },
       "sections: expected an array of sections"},
      {"duplicate object name, other case",
       [](Json& j) { j["objects"][1]["name"] = "ETIQUETA16"; },
       "objects[1].name: expected a name not already used by objects[0]"},
      {"object enabled as text", [](Json& j) { j["objects"][0]["enabled"] = "true"; },
       "objects[0].enabled: expected true or false"},
      {"object without name", [](Json& j) { j["objects"][0].erase("name"); },
       "objects[0].name: expected a non-empty text"},
      {"duplicate parameter name", [](Json& j) { j["parameters"][2]["name"] = "r0"; },
       "parameters[2].name: expected a name not already used by parameters[1]"},
      {"parameter default as number", [](Json& j) { j["parameters"][0]["default"] = 1; },
       "parameters[0].default: expected a text"},
      {"parameter name too long",
       [](Json& j) { j["parameters"][0]["name"] = std::string(129, 'p'); },
       "parameters[0].name: expected a name of at most 128 characters"},
      {"parameters not an array", [](Json& j) { j["parameters"] = "pQuantCopia"; },
       "parameters: expected an array"},
      {"default font undeclared", [](Json& j) { j["fonts"]["default"] = "italic"; },
       "fonts.default: expected the key of a declared font: normal, bold"},
      {"font without file", [](Json& j) { j["fonts"]["bold"].erase("file"); },
       "fonts.bold.file: expected a non-empty text"},
      {"font file missing", [](Json& j) { j["fonts"]["bold"]["file"] = "Nada.ttf"; },
       "fonts.bold.file: expected an existing font file; 'Nada.ttf' not found in "
       "layouts, /usr/share/fonts/truetype/dejavu, /usr/share/fonts/truetype"},
      {"absolute font file missing",
       [](Json& j) { j["fonts"]["normal"]["file"] = "/nada/Sans.ttf"; },
       "fonts.normal.file: expected an existing font file; '/nada/Sans.ttf' not found "
       "in /nada"},
      {"font size zero", [](Json& j) { j["fonts"]["normal"]["size"] = 0; },
       "fonts.normal.size: expected a number from 1 to 500 points"},
      {"fonts missing", [](Json& j) { j.erase("fonts"); },
       "fonts: expected an object of fonts with a \"default\""},
      {"page width zero", [](Json& j) { j["page"]["width"] = 0; },
       "page.width: expected a number from 10 to 5000 mm"},
      {"negative margin", [](Json& j) { j["page"]["margins"]["top"] = -2; },
       "page.margins.top: expected a number from 0 to 5000 mm"},
      {"margins wider than the page", [](Json& j) { j["page"]["margins"]["left"] = 200; },
       "page.margins: expected margins that leave room on the page"},
      {"title as number", [](Json& j) { j["title"] = 3; }, "title: expected a text"},
      {"unknown top-level key", [](Json& j) { j["sectoins"] = Json::array(); },
       "sectoins: unexpected key; expected one of title, author, subject, images, page, "
       "fonts, parameters, objects, documents, sections"},
      {"top level not an object", [](Json& j) { j = Json::array(); },
       "(top level): expected an object"},
  };
  // Json is the ordered variant, so dump() writes keys in the order of the source. Messages such
  // as "expected one of normal, bold" depend on it, since sorted keys would put bold first.
  const Json base = Json::parse(engine_test::kDefinitionJson);
  // The unedited definition must pass first. Otherwise a fault in the shared JSON would show up in
  // every case and hide the real cause.
  ASSERT_NO_THROW(nrw::ParseDefinition(base.dump(), kFile));
  for (const auto& c : cases) {
    // Edits are destructive, so each case needs its own copy; a shared one would carry earlier
    // faults into later cases.
    Json j = base;
    c.change(j);
    try {
      // Going back to text sends the edited document through the same parsing as a written
      // definition.
      nrw::ParseDefinition(j.dump(), kFile);
      // Records the failure without leaving the loop, so one accepted fault does not hide the
      // results of the remaining cases.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const nrw::DefinitionError& e) {
      // The entire text must match, file name first. Section number 7 gives "layouts/x.json:
      // sections[1].number: expected an integer 8 to 99".
      EXPECT_EQ(std::string(e.what()), std::string(kFile) + ": " + c.message) << c.what;
    }
  }
}

TEST(LoadDefinition, SyntaxErrorNamesLineAndColumn) {
  // The fault is the comma after the opening brace on the third line. Two spaces, "page" in
  // quotes, the colon, a space and the brace fill columns 1 to 11, so the comma stands at column
  // 12, counted from 1.
  const std::string text = "{\n  \"title\": \"x\",\n  \"page\": {,\n}";
  try {
    nrw::ParseDefinition(text, kFile);
    FAIL() << "accepted";
  } catch (const nrw::DefinitionError& e) {
    const std::string message = e.what();
    const std::string prefix = "layouts/x.json: line 3, column 12: invalid JSON: ";
    // Only the position and the lead-in are fixed; the wording that follows is left open, and the
    // next check merely asks that there is some.
    EXPECT_EQ(message.substr(0, prefix.size()), prefix) << message;
    EXPECT_GT(message.size(), prefix.size()) << "no description of the fault";
  }
}

TEST(LoadDefinition, InvalidUtf8IsASyntaxError) {
  // The byte 0xFF cannot occur in UTF-8. The JSON around it is well formed, so that byte is the
  // only reason to reject the text.
  const std::string text = "{\"title\": \"Recibo \xff\"}";
  EXPECT_THROW(nrw::ParseDefinition(text, kFile), nrw::DefinitionError);
}

// Found by fuzzing: a number too large for a double escaped as a JSON
// library exception instead of a definition error.
TEST(LoadDefinition, NumberTooLargeIsADefinitionError) {
  // Both exponents go far beyond the largest double, about 1.8e308. The first text has the number
  // at the top level with stray characters after it, the second has it as a page width.
  for (const char* text : {"8888e88888888888888x888\t\t\t", "{\"page\": {\"width\": 1e999}}"}) {
    try {
      // An exception of another type would not match the catch below and would fail the test,
      // which is the regression guarded against.
      nrw::ParseDefinition(text, kFile);
      ADD_FAILURE() << text << ": accepted";
    } catch (const nrw::DefinitionError& e) {
      // With a start position of 0, rfind can match only at the beginning, so this is a "starts
      // with" test. The rest of the message is not fixed.
      EXPECT_EQ(std::string(e.what()).rfind(std::string(kFile) + ": ", 0), 0u) << e.what();
    }
  }
}

TEST(LoadDefinition, MissingFileIsNamed) {
  // A file that cannot be found is named inside the sentence, not as the prefix used for faults
  // within a definition.
  EXPECT_THROW_MSG(nrw::LoadDefinition("/nada/recibo.json"), nrw::DefinitionError,
                   "Report definition '/nada/recibo.json' not found");
}

// Three fonts take the three routes: a file found only beside the definition, one found both there
// and in the system folder, and one found only in the system folder.
TEST(LoadDefinition, FontsResolveAgainstTheDefinitionFolderFirst) {
  engine_test::TempDir dir;
  // Plain text is enough, because loading looks for the file's existence and does not read it as a
  // font.
  engine_test::WriteFile(dir / "Local.ttf", "not checked at load time");
  // A file of the definition's folder wins over the system font of that name.
  engine_test::WriteFile(dir / "DejaVuSans-Bold.ttf", "a local copy");
  Json j = Json::parse(engine_test::kDefinitionJson);
  j["fonts"]["normal"]["file"] = "Local.ttf";
  // No such file is written to the folder, so this font has to come from the system folder.
  j["fonts"]["mono"] = {{"file", "DejaVuSansMono.ttf"}};
  engine_test::WriteFile(dir / "recibo.json", j.dump(2));

  auto def = nrw::LoadDefinition(dir / "recibo.json");

  EXPECT_EQ(def->file, dir / "recibo.json");
  EXPECT_EQ(def->FindFont("normal")->file, dir / "Local.ttf");
  // The shared definition names this file without a path. It exists in both places, so the result
  // proves the search order.
  EXPECT_EQ(def->FindFont("bold")->file, dir / "DejaVuSans-Bold.ttf");
  EXPECT_EQ(def->FindFont("mono")->file, std::string(kDejaVu) + "/DejaVuSansMono.ttf");
}

TEST(LoadDefinition, LoadErrorsNameTheFileAsGiven) {
  engine_test::TempDir dir;
  // Holds two faults: there are no fonts, and section number 3 is below 8. The message expected
  // below names the fonts, so those are checked before the sections.
  engine_test::WriteFile(dir / "bad.json", R"({"sections": [{"number": 3}]})");
  EXPECT_THROW_MSG(nrw::LoadDefinition(dir / "bad.json"), nrw::DefinitionError,
                   (dir / "bad.json") + ": fonts: expected an object of fonts with a "
                                          "\"default\"");
  // A folder exists, so it must not be reported as "not found"; the reason at the end is the
  // system's own error text for reading a directory.
  EXPECT_THROW_MSG(nrw::LoadDefinition(dir.path().string()), nrw::DefinitionError,
                   "Report definition '" + dir.path().string() +
                       "' cannot be read: Is a directory");
}

}  // namespace
