// TnQuebra walking real data sets: the order of group starts and ends, the
// sums of each group, where the cursor stands during the callbacks.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "nrw/exception.h"
#include "nrw/quebra.h"
#include "tests/data/table_data_set.h"

namespace nrw {
namespace {

using test::MakeDataSet;

// One callback as it happened.
struct Event {
  // Tells the two callbacks apart, since both go into one list and their relative order is part of
  // what is tested.
  std::string kind;  // "inicio" or "fim"
  // NivelAtual as read inside the callback; 0 is the outermost level, in the order of the
  // AddQuebra calls.
  int level;
  std::string text;
  TnDoubleArray sums;  // empty for "inicio"
  int recno;           // the cursor during the callback

  // Compares the sums as exact doubles. That holds because the test amounts are whole numbers,
  // halves or quarters, which binary floating point adds here without rounding.
  bool operator==(const Event&) const = default;
};

// Lets a failed comparison print the event in readable form; ExpectEvents also uses it for missing
// and unexpected events.
std::ostream& operator<<(std::ostream& out, const Event& e) {
  out << e.kind << " level " << e.level << " '" << e.text << "' sums {";
  for (size_t i = 0; i < e.sums.size(); ++i) out << (i ? ", " : "") << e.sums[i];
  return out << "} at record " << e.recno;
}

// Runs to the length of the longer list, so one extra or missing event is reported by its index
// and the rest are still shown.
void ExpectEvents(const std::vector<Event>& actual, const std::vector<Event>& expected) {
  const size_t n = std::max(actual.size(), expected.size());
  for (size_t i = 0; i < n; ++i) {
    if (i >= actual.size()) {
      ADD_FAILURE() << "missing event " << i << ": " << expected[i];
    } else if (i >= expected.size()) {
      ADD_FAILURE() << "unexpected event " << i << ": " << actual[i];
    } else {
      EXPECT_EQ(actual[i], expected[i]) << "event " << i;
    }
  }
}

// Binds the callbacks of a TnQuebra to a list of events.
class Recorder {
 public:
  // The callbacks hold references to the grouping object, the data set and this recorder, so all
  // three must stay alive and in place while the walk runs. The level and record number are read
  // at once, inside the callback, because they change as the walk goes on.
  Recorder(TnQuebra& quebra, TDataSet& data) {
    quebra.OnInicioQuebra = [&quebra, &data, this](const std::string& text) {
      events_.push_back({"inicio", quebra.NivelAtual(), text, {}, data.RecNo()});
    };
    quebra.OnFimQuebra = [&quebra, &data, this](const TnDoubleArray& sums,
                                                const std::string& text) {
      events_.push_back({"fim", quebra.NivelAtual(), text, sums, data.RecNo()});
    };
  }
  const std::vector<Event>& events() const { return events_; }

 private:
  std::vector<Event> events_;
};

// The caller's loop: every record of the data set or its range, checking
// that the grouping object puts the cursor back exactly.
void WalkAll(TDataSet& data, TnQuebra& quebra) {
  // Both calls are made for each record, start before end. Whether a group ends depends on the
  // next record, which FinalizarBloco must find out before the loop itself moves on. It therefore
  // has to restore the record and both flags: on the last record Eof must be false again, and on
  // the first one Bof must still be true as First left it.
  for (data.First(); !data.Eof(); data.Next()) {
    const int recno = data.RecNo();
    const bool bof = data.Bof();
    quebra.IniciarBloco();
    EXPECT_EQ(data.RecNo(), recno);
    quebra.FinalizarBloco();
    EXPECT_EQ(data.RecNo(), recno) << "FinalizarBloco moved the cursor";
    EXPECT_FALSE(data.Eof()) << "FinalizarBloco left the end flag at record " << recno;
    EXPECT_EQ(data.Bof(), bof) << "FinalizarBloco changed the start flag at record " << recno;
  }
}

// Health-plan charges: two operators, two beneficiaries each, in index order.
std::unique_ptr<MemDataSet> TwoOperators() {
  // The rows are already in group order, which matters because a group ends wherever the value of
  // its field changes from one record to the next.
  return MakeDataSet({{"CODIGOOUTEMP", FieldType::Integer},
                      {"NomeOutEmp", FieldType::Text},
                      {"SEQ", FieldType::Text},
                      {"NomeBenef", FieldType::Text},
                      {"DiasFerias", FieldType::Text},
                      {"Valor", FieldType::Float}},
                     {{10, "Alfa Saúde", "1", "Ana", "20", 100.5},
                      {10, "Alfa Saúde", "1", "Ana", "20", 20.25},
                      {10, "Alfa Saúde", "2", "Bia", "20", 50.0},
                      {20, "Beta Vida", "1", "Caio", "20", 75.0},
                      {20, "Beta Vida", "3", "Davi", "20", 12.5},
                      {20, "Beta Vida", "3", "Davi", "20", 2.5}});
}

TEST(TnQuebra, TwoOperatorsWithTwoBeneficiariesEach) {
  auto data = TwoOperators();
  TnQuebra quebra;
  Recorder recorder(quebra, *data);
  quebra.AddTotalizador(data->FieldByName("Valor"));
  quebra.AddQuebra("Operadora", data->FieldByName("CODIGOOUTEMP"),
                   [&] { return data->FieldByName("NomeOutEmp").AsString(); }, nullptr, 0,
                   false);
  quebra.AddQuebra("Beneficiários", data->FieldByName("SEQ"),
                   [&] {
                     return data->FieldByName("Seq").AsString() + " " +
                            data->FieldByName("NomeBenef").AsString();
                   },
                   nullptr, 0, false);
  // The page-break field adds nothing to the expected events.
  quebra.SetFieldQuebraPagina(data->FieldByName("CODIGOOUTEMP"));
  EXPECT_EQ(quebra.NivelCount(), 2);

  WalkAll(*data, quebra);

  ExpectEvents(recorder.events(), {
      {"inicio", 0, "Alfa Saúde", {}, 1},
      {"inicio", 1, "1 Ana", {}, 1},
      {"fim", 1, "1 Ana", {120.75}, 2},
      {"inicio", 1, "2 Bia", {}, 3},
      {"fim", 1, "2 Bia", {50.0}, 3},
      {"fim", 0, "Alfa Saúde", {170.75}, 3},
      {"inicio", 0, "Beta Vida", {}, 4},
      {"inicio", 1, "1 Caio", {}, 4},
      {"fim", 1, "1 Caio", {75.0}, 4},
      {"inicio", 1, "3 Davi", {}, 5},
      {"fim", 1, "3 Davi", {15.0}, 6},
      {"fim", 0, "Beta Vida", {90.0}, 6},
  });
  // Outside the callbacks no level is current.
  EXPECT_EQ(quebra.NivelAtual(), -1);
}

// Three levels; the inner fields repeat across outer groups, so only the
// change of an earlier level starts the inner groups there.
TEST(TnQuebra, ThreeLevelsRestartInnerGroupsWhenAnOuterOneChanges) {
  // At record 3 Tipo is still 2, yet its group ends and restarts because Operadora goes from 10 to
  // 20. At record 4 both inner fields repeat and only Empresa changes, which restarts all three
  // levels.
  auto data = MakeDataSet({{"Empresa", FieldType::Integer},
                           {"Operadora", FieldType::Integer},
                           {"Tipo", FieldType::Integer},
                           {"Valor", FieldType::Float},
                           {"Dias", FieldType::Float}},
                          {{1, 10, 1, 1.0, 10.0},
                           {1, 10, 2, 2.0, 20.0},
                           {1, 20, 2, 4.0, 40.0},
                           {2, 20, 2, 8.0, 80.0},
                           {2, 20, 2, 16.0, 160.0}});
  TnQuebra quebra;
  Recorder recorder(quebra, *data);
  std::vector<std::string> procedures;
  quebra.AddTotalizador(data->FieldByName("Valor"));
  // The sums arrive in the order in which the totals were added: Valor first, then Dias.
  quebra.AddTotalizador(data->FieldByName("Dias"));
  // No text function: the group text is the field's own text.
  quebra.AddQuebra("Empresa", data->FieldByName("Empresa"), nullptr,
                   [&] { procedures.push_back("empresa " + data->Fields(0).AsString()); }, 0,
                   false);
  quebra.AddQuebra("Operadora", data->FieldByName("Operadora"), nullptr, nullptr, 1, true);
  quebra.AddQuebra("Tipo", data->FieldByName("Tipo"), nullptr, nullptr, 0, false);

  WalkAll(*data, quebra);

  ExpectEvents(recorder.events(), {
      {"inicio", 0, "1", {}, 1},
      {"inicio", 1, "10", {}, 1},
      {"inicio", 2, "1", {}, 1},
      {"fim", 2, "1", {1.0, 10.0}, 1},
      {"inicio", 2, "2", {}, 2},
      {"fim", 2, "2", {2.0, 20.0}, 2},
      {"fim", 1, "10", {3.0, 30.0}, 2},
      {"inicio", 1, "20", {}, 3},
      {"inicio", 2, "2", {}, 3},
      {"fim", 2, "2", {4.0, 40.0}, 3},
      {"fim", 1, "20", {4.0, 40.0}, 3},
      {"fim", 0, "1", {7.0, 70.0}, 3},
      {"inicio", 0, "2", {}, 4},
      {"inicio", 1, "20", {}, 4},
      {"inicio", 2, "2", {}, 4},
      {"fim", 2, "2", {24.0, 240.0}, 5},
      {"fim", 1, "20", {24.0, 240.0}, 5},
      {"fim", 0, "2", {24.0, 240.0}, 5},
  });
  // The procedure runs once for each Empresa group, not once for each of the five records.
  EXPECT_EQ(procedures, (std::vector<std::string>{"empresa 1", "empresa 2"}));
}

// One record is the first and the last of both groups, so the outer group opens first and closes
// last around it.
TEST(TnQuebra, SingleRecordStartsAndEndsEveryLevel) {
  auto data = TwoOperators();
  data->SetIndexFieldNames("CODIGOOUTEMP;SEQ");
  // Only Caio's row matches both key values. Record numbers count within the range, so it is
  // record 1 here and not 4.
  data->SetRange({20, "1"}, {20, "1"});
  ASSERT_EQ(data->RecordCount(), 1);
  TnQuebra quebra;
  Recorder recorder(quebra, *data);
  quebra.AddTotalizador(data->FieldByName("Valor"));
  quebra.AddQuebra("Operadora", data->FieldByName("CODIGOOUTEMP"),
                   [&] { return data->FieldByName("NomeOutEmp").AsString(); }, nullptr, 0,
                   false);
  quebra.AddQuebra("Beneficiários", data->FieldByName("SEQ"), nullptr, nullptr, 0, false);

  WalkAll(*data, quebra);

  ExpectEvents(recorder.events(), {
      {"inicio", 0, "Beta Vida", {}, 1},
      {"inicio", 1, "1", {}, 1},
      {"fim", 1, "1", {75.0}, 1},
      {"fim", 0, "Beta Vida", {75.0}, 1},
  });
}

// The end of a range ends every group although the data set goes on, and the
// next walk starts afresh even when its first record looks like the last one.
TEST(TnQuebra, EachRangeIsAWalkOfItsOwn) {
  auto data = MakeDataSet({{"Evento", FieldType::Integer},
                           {"Operadora", FieldType::Integer},
                           {"Valor", FieldType::Float}},
                          {{1, 10, 1.0}, {1, 10, 2.0}, {2, 10, 4.0}, {2, 20, 8.0}});
  data->SetIndexFieldNames("Evento");
  TnQuebra quebra;
  Recorder recorder(quebra, *data);
  quebra.AddTotalizador(data->FieldByName("Valor"));
  quebra.AddQuebra("Operadora", data->FieldByName("Operadora"), nullptr, nullptr, 0, false);

  data->SetRange({1}, {1});
  WalkAll(*data, quebra);
  // The new range begins with operator 10, as the old one ended. Its sum must be 4 and not 1 + 2 +
  // 4 = 7, and its record numbers start again at 1.
  data->SetRange({2}, {2});
  WalkAll(*data, quebra);

  ExpectEvents(recorder.events(), {
      {"inicio", 0, "10", {}, 1},
      {"fim", 0, "10", {3.0}, 2},
      {"inicio", 0, "10", {}, 1},
      {"fim", 0, "10", {4.0}, 1},
      {"inicio", 0, "20", {}, 2},
      {"fim", 0, "20", {8.0}, 2},
  });
}

// A total without a level has no group to be reported with.
TEST(TnQuebra, WithoutLevelsNoGroupIsReported) {
  auto data = TwoOperators();
  TnQuebra quebra;
  Recorder recorder(quebra, *data);
  quebra.AddTotalizador(data->FieldByName("Valor"));
  WalkAll(*data, quebra);
  EXPECT_TRUE(recorder.events().empty());
  EXPECT_EQ(quebra.NivelCount(), 0);
}

// No row has the key 99, so Eof is true right after First and the body of the loop never runs.
TEST(TnQuebra, EmptyRangeCallsNothing) {
  auto data = TwoOperators();
  data->SetIndexFieldNames("CODIGOOUTEMP");
  data->SetRange({99}, {99});
  TnQuebra quebra;
  Recorder recorder(quebra, *data);
  quebra.AddQuebra("Operadora", data->FieldByName("CODIGOOUTEMP"), nullptr, nullptr, 0, false);
  WalkAll(*data, quebra);
  EXPECT_TRUE(recorder.events().empty());
}

TEST(TnQuebra, ACallbackThatThrowsLeavesTheCursorAndTheObjectSound) {
  auto data = TwoOperators();
  // Held by pointer so that it can be destroyed after the exception, while the data set is still
  // in use.
  auto quebra = std::make_unique<TnQuebra>();
  quebra->AddTotalizador(data->FieldByName("Valor"));
  quebra->AddQuebra("Operadora", data->FieldByName("CODIGOOUTEMP"), nullptr, nullptr, 0, false);
  quebra->AddQuebra("Beneficiários", data->FieldByName("SEQ"), nullptr, nullptr, 0, false);
  int ends = 0;
  // Counts before throwing, so a second end reported after the failure would show in the count.
  quebra->OnFimQuebra = [&](const TnDoubleArray&, const std::string& text) {
    ++ends;
    throw ReportError("section 13 failed at '" + text + "'");
  };
  data->First();
  quebra->IniciarBloco();
  quebra->FinalizarBloco();  // Ana goes on at record 2: nothing ends
  data->Next();
  quebra->IniciarBloco();
  try {
    // Record 3 has another SEQ but the same operator, so only the inner group ends here, with its
    // field's text "1".
    quebra->FinalizarBloco();
    ADD_FAILURE() << "the callback's exception was swallowed";
  } catch (const ReportError& e) {
    EXPECT_STREQ(e.what(), "section 13 failed at '1'");
  }
  EXPECT_EQ(ends, 1);
  // The exception leaves by way of FinalizarBloco, and the cursor must be back on record 2 even
  // so.
  EXPECT_EQ(data->RecNo(), 2);
  EXPECT_FALSE(data->Eof());
  EXPECT_EQ(quebra->NivelAtual(), -1);
  quebra.reset();
  EXPECT_EQ(data->FieldByName("NomeBenef").AsString(), "Ana");
}

}  // namespace
}  // namespace nrw
