// The statements of a vacation receipt print, the queries folder and the
// checks of both (see report_queries.h).
#include "app/receipt/report_queries.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/receipt/main_query.h"
#include "nrw/data_services.h"
#include "nrw/datetime.h"
#include "nrw/exception.h"
#include "nrw/format_settings.h"
#include "nrw/messages.h"
#include "nrw/variant.h"
#include "platform/core/names.h"
#include "platform/payroll/absences.h"
#include "platform/payroll/reference_masks.h"
#include "platform/sql/connection.h"

namespace nrw {
namespace {

namespace fs = std::filesystem;

// ------------------------------------------------------------ conditions
// Each reads the option as the report does (report/options.cpp,
// report/lookups.cpp): strict options are whole numbers, one byte kept.

int ByteOf(int value) { return static_cast<uint8_t>(value); }

// Text that is no whole number matches nothing. As one byte is kept, 258 passes for 2.
bool StrictIs(const std::string& value, int wanted) {
  int n = 0;
  return TryStrToInt(value, n) && ByteOf(n) == wanted;
}

const PrintCondition kEveryPrint{};
const PrintCondition kTipoSalarioBase2{
    "pTipoSalarioBase", [](const std::string& v) { return StrictIs(v, 2); }, "pTipoSalarioBase=2"};
// Not simply the reverse of StrictIs(v, 1): text that is no whole number does not hold here
// either. 0 and 2 hold, 1 and 257 do not.
const PrintCondition kPlanoSaude{
    "pPlanoSaude",
    [](const std::string& v) {
      int n = 0;
      return TryStrToInt(v, n) && ByteOf(n) != 1;
    },
    N_("pPlanoSaude other than 1")};
const PrintCondition kPensaoJudicial{
    "pPensaoJudicial", [](const std::string& v) { return StrictIs(v, 1); }, "pPensaoJudicial=1"};
// A lenient option: text that is no number counts as 0 instead of failing, but the byte is still
// cut, so 257 holds.
const PrintCondition kDiaDesconsiderar{
    "pDiaDesconsiderar",
    [](const std::string& v) { return ByteOf(StrToIntDef(v, 0)) == 1; }, "pDiaDesconsiderar=1"};
// No byte is cut here, so 258 is not 2; unreadable text counts as 1 and does not hold.
const PrintCondition kHoraDia2{
    "pHoraDia", [](const std::string& v) { return StrToIntDef(v, 1) == 2; }, "pHoraDia=2"};
// IsGiven reads this option by the same rule to decide whether a group filters by company; the two
// have to stay alike.
const PrintCondition kGrupoProc{
    "pCodigoGrupoProc", [](const std::string& v) { return StrToIntDef(Trim(v), 0) != 0; },
    N_("pCodigoGrupoProc other than 0")};
const PrintCondition kDadosBancarios{
    "pDadosBancarios", [](const std::string& v) { return StrictIs(v, 1); }, "pDadosBancarios=1"};
// The value 1 needs both the payment date and the town's name, the value 2 only the name, hence
// two conditions on one option.
const PrintCondition kLocalEData{
    "pImpLocalData", [](const std::string& v) { return StrictIs(v, 1); }, "pImpLocalData=1"};
const PrintCondition kLocal{"pImpLocalData",
                            [](const std::string& v) { return StrictIs(v, 1) || StrictIs(v, 2); },
                            "pImpLocalData=1 or 2"};

// WithFilter looks for these option names by its own literals. A name it does not look for would
// make a probe that adds no condition and so checks nothing new.
const FilterOption kByCompany{"pCodigoEmpresa", "pCodigoEmpresa or pCodigoGrupoProc given"};
const FilterOption kByContract{"pCodigoFuncContr", "pCodigoFuncContr given"};
const FilterOption kByInstallment{"pSeqRecibo", "pSeqRecibo given"};
const FilterOption kFromDate{"pDataInicialFerias", "pDataInicialFerias given"};
const FilterOption kToDate{"pDataFinalFerias", "pDataFinalFerias given"};

// Any, Number and Date differ only in the kind asked of the column. `when` limits the check to the
// prints that read it, so that a column no print needs with its options is no fault.
ReportColumn Any(const char* name, PrintCondition when = kEveryPrint) {
  return {{name, ColumnNeed::kAny}, when};
}
ReportColumn Number(const char* name, PrintCondition when = kEveryPrint) {
  return {{name, ColumnNeed::kNumber}, when};
}
ReportColumn Date(const char* name, PrintCondition when = kEveryPrint) {
  return {{name, ColumnNeed::kDate}, when};
}
// A header column a site's main query may leave out (it then shows empty).
ReportColumn Optional(const OptionalMainColumn& c) {
  // The last value marks the column optional: DatabaseFaults passes over it when the result lacks
  // it, but still checks its kind when it is there.
  return {{c.name, c.type == FieldType::DateTime ? ColumnNeed::kDate : ColumnNeed::kAny},
          kEveryPrint,
          true};
}

// Lists what the report runs, in the order DatabaseFaults checks it; for a single print that order
// decides which fault is shown first. Names must differ, as FindReportStatement gives the first
// match. A statement of the main query or the catalogue has an empty text and source here, since
// its text comes from the queries folder. The columns and parameters are kept by hand and must
// follow the code that reads them.
std::vector<ReportStatement> MakeStatements() {
  std::vector<ReportStatement> s;

  // The host program's main query; its columns are those the module's
  // column map and printing steps read and the default layout's fields.
  s.push_back({"main query",
               QueryOrigin::kMainQuery,
               "",
               "",
               {{}, kMainQueryFilterMarker, {}},
               kEveryPrint,
               {Any("Grupo"),
                Number("CodigoEmpresa"),
                Any("NomeEmpresa"),
                Any("CNPJ"),
                Any("Nomemunic", kLocal),
                Number("CodigoFuncContr"),
                Any("NomeFunc"),
                Any("NomeCargo"),
                Any("ClassifOrgan"),
                Any("CodigoSind"),
                Number("CodigoTipoContr"),
                Number("ModoPgto", kDadosBancarios),
                Any("CodigoBanco", kDadosBancarios),
                Any("NumeroAgencia", kDadosBancarios),
                Any("DigitoAgencia", kDadosBancarios),
                Any("NumeroConta", kDadosBancarios),
                Any("DigitoConta", kDadosBancarios),
                Date("DataInicial"),
                Date("DataFinal"),
                Date("DataInicialFerias"),
                Date("DataFinalFerias"),
                Date("DataAbono"),
                Date("DataRetornoFerias"),
                Date("DataPgto", kLocalEData),
                Number("DiasFerias"),
                Number("DiasAbono"),
                Any("DiasFaltas"),
                Number("SEQRECIBOFERIAS"),
                Any("TOTALREGISTRO"),
                Number("CodigoEvento"),
                Any("DescrEvento"),
                Number("TipoEvento"),
                Any("CodigoEstrut"),
                Number("CodigoProced"),
                Number("TipoQuebraCaixa"),
                Number("ReferEvento"),
                Any("ReferEvento_1"),
                Any("HoraCent"),
                Number("ValorEvento"),
                Optional(kOptionalMainColumns[0]),
                Optional(kOptionalMainColumns[1]),
                Optional(kOptionalMainColumns[2]),
                Optional(kOptionalMainColumns[3]),
                Optional(kOptionalMainColumns[4]),
                Optional(kOptionalMainColumns[5])},
               FilterKind::kMainQuery,
               {kByCompany, kByContract, kByInstallment, kFromDate, kToDate}});

  // The report module's catalogue statements (report/entitlement.cpp,
  // report/lookups.cpp and the blocks that read them).
  s.push_back({"Convencao01", QueryOrigin::kCatalogue, "", "",
               {{"CodigoSind", "DataInicialFerias"}, "", {}}, kEveryPrint,
               {Number("DiasAvoFerias"), Number("ContrPerAquis")}});
  s.push_back({"TipoContrato03", QueryOrigin::kCatalogue, "", "",
               {{"CodigoTipoContr"}, "", {}}, kEveryPrint,
               {Any("ProporcCalculoFeriasDia")}});
  s.push_back({"FeriasEvento05", QueryOrigin::kCatalogue, "", "",
               {{"CodigoEmpresa", "CodigoFuncContr", "DataInicial", "DataInicialFerias",
                 "CodigoEvento"},
                "",
                {}},
               kEveryPrint,
               {Number("SalarioBase")}});
  // Only some prints run it, but FolderFaults still wants it in the catalogue: a folder is checked
  // for all prints, not for one.
  s.push_back({"FuncSalario03", QueryOrigin::kCatalogue, "", "",
               {{"CodigoEmpresa", "CodigoFuncContr", "Data"}, "", {}}, kTipoSalarioBase2,
               {Number("TipoSalario"), Number("ValorSal")}});
  // Opened by every print; its rows are read by the alimony block.
  s.push_back({"PensaoJud05",
               QueryOrigin::kCatalogue,
               "",
               "",
               {{},
                "%s",
                {"CodigoEmpresa", "CodigoFuncContr", "CodigoEstrut", "DataInicialFerias",
                 "SeqReciboFerias"}},
               kEveryPrint,
               {Number("CodigoEmpresa"), Number("CodigoFuncContr"), Any("CodigoEstrut"),
                Date("DataInicialFerias"), Number("SeqReciboFerias"),
                Any("NomeBenef", kPensaoJudicial), Number("TIPOPGTO", kPensaoJudicial),
                Any("PERCVALOR", kPensaoJudicial), Number("Valor", kPensaoJudicial)},
               FilterKind::kPensaoJudicial,
               {kByCompany, kByContract, kByInstallment, kFromDate, kToDate}});
  // Filtered by company and contract alone: the installment and date options add nothing to it in
  // WithFilter, so they are not listed for probing.
  s.push_back({"PlanoSaude",
               QueryOrigin::kCatalogue,
               "",
               "",
               {{"?", "?"}, "%s", {}},
               kPlanoSaude,
               {Number("CODIGOEMPRESA"), Number("CodigoFuncContr"), Number("TIPODESPESA"),
                Date("DataInicialFerias"), Date("DataFinalFerias"), Any("CODIGOOUTEMP"),
                Number("TipoBeneficiario"), Any("SEQ"), Any("NomeOutEmp"), Any("NomeBenef"),
                Any("DiasFerias"), Number("Valor")},
               FilterKind::kPlanoSaude,
               {kByCompany, kByContract}});

  // The texts of the module (copies, checked against its sources by the
  // tests) and of the platform (its own constants).
  s.push_back({"days already paid", QueryOrigin::kFixed,
               "SELECT SUM(DIASFERIAS + DIASABONO) DIASPAGOS   FROM RECIBOFERIAS  WHERE "
               "CODIGOEMPRESA = :CodigoEmpresa    AND CODIGOFUNCCONTR = :CodigoFuncContr    "
               "AND DATAINICIAL = :DataInicial    AND DATAINICIALFERIAS < :DataInicialFerias ",
               "report/entitlement.cpp",
               {{"CodigoEmpresa", "CodigoFuncContr", "DataInicial", "DataInicialFerias"}, "", {}},
               kEveryPrint,
               {Number("DiasPagos")}});
  // Reads the days of installment 2 only, whatever installment is printed, so the installment is
  // no parameter.
  s.push_back({"disregarded days", QueryOrigin::kFixed,
               "SELECT DATA   FROM RECIBOFERIASDIASDESCON  WHERE CODIGOEMPRESA = :CODIGOEMPRESA    "
               "AND CODIGOFUNCCONTR = :CODIGOFUNCCONTR    AND DATAINICIALFERIAS = "
               ":DATAINICIALFERIAS    AND SEQRECIBOFERIAS = 2  ORDER BY 1",
               "report/disregarded_days.cpp",
               {{"CODIGOEMPRESA", "CODIGOFUNCCONTR", "DATAINICIALFERIAS"}, "", {}},
               kDiaDesconsiderar,
               {Date("DATA")}});
  // The text is the platform's own constant, so a change to it is checked without an edit here;
  // the parameters and columns beside it do need one.
  s.push_back({"AFASTAMENTO", QueryOrigin::kFixed,
               payroll::kAbsenceSql,
               "platform/payroll/absences.h",
               {{"CodigoEmpresa", "CodigoFuncContr", "Fim", "Inicio"}, "", {}},
               kEveryPrint,
               {Date("DATAINICIO"), Date("DATAFIM"), Number("TIPOAFAST"), Number("CONTAFERIAS")}});
  s.push_back({"EVENTO masks", QueryOrigin::kFixed,
               payroll::kEventMasksSql,
               "platform/payroll/reference_masks.h",
               {{}, "", {}},
               kEveryPrint,
               {Number("CODIGOEVENTO"), Number("MASCARAREFER"), Any("HORACENT")}});
  // WithFilter puts this filter at the very end of the text, not at a placeholder, so the constant
  // has to end inside its WHERE clause, with no ORDER BY behind it.
  s.push_back({"FUNCCONTR hours", QueryOrigin::kFixed,
               payroll::kContractsHoursSql,
               "platform/payroll/reference_masks.h",
               {{}, "", {}},
               kHoraDia2,
               {Number("CODIGOEMPRESA"), Number("CODIGOFUNCCONTR"), Number("HORASMES")},
               FilterKind::kHoursOfContracts,
               {kByCompany, kByContract}});
  // The contract comes in by parameters, so unlike the statement above it takes no filter and has
  // no options to probe.
  s.push_back({"FUNCCONTR hours of a contract", QueryOrigin::kFixed,
               payroll::kContractHoursSql,
               "platform/payroll/reference_masks.h",
               {{"CodigoEmpresa", "CodigoFuncContr"}, "", {}},
               kHoraDia2,
               {Number("HORASMES")}});
  s.push_back({"EmpresasGrupoCalculo", QueryOrigin::kFixed,
               "SELECT DISTINCT CODIGOEMPRESA FROM GRUPOCALCULOEMPRESA"
               " WHERE CODIGOGRUPOPROC = :CodigoGrupoProc ORDER BY CODIGOEMPRESA",
               "platform/sql/filters.cpp",
               {{"CodigoGrupoProc"}, "", {}},
               kGrupoProc,
               {Number("CODIGOEMPRESA")}});
  return s;
}

// ------------------------------------------------------------ filters

bool Given(const std::vector<const char*>& given, const char* option) {
  for (const char* g : given)
    if (names::SameName(g, option)) return true;
  return false;
}

const nrw::TnpqTypeInclusionExVs kInclude{TnpqTypeInclusionExV::tieInclude};

// A condition on column for the sample interval "1" (as the report writes
// one for any interval), or the report's text for no interval.
std::string Interval(const char* column, bool given, bool with_and) {
  return FilterInterval({column}, given ? "1" : "", kInclude, with_and, 0);
}

// The date itself does not matter: it only puts a date literal, written for SQL, where a print
// would put its own.
std::string SampleDate() { return ValorParaSQL(Variant(EncodeDate(2000, 1, 1))); }

// A text with the filter at its "%s".
std::string AtPlaceholder(const std::string& text, const std::string& filter) {
  // Only the first "%s" is replaced. A text without one comes back unchanged and the filter is
  // lost, so a probe of it tests the plain text.
  std::string out = text;
  const size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, filter);
  return out;
}

// ------------------------------------------------------------ folder

std::string ReadWhole(const fs::path& path, const std::string& dir, const char* file) {
  // The error_code form makes a file system error read as "not there", so that the caller gets a
  // QueriesFolderError and no exception of the library.
  std::error_code ec;
  if (!fs::exists(path, ec))
    throw QueriesFolderError(Tr("Queries folder '%1' has no file '%2' (a queries folder holds %3 "
                                "and %4, and %5 when PostgreSQL needs a main query of its own)",
                                dir, file, kCatalogueFile, kMainQueryFile, kMainQueryPgFile));
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A folder of that name may open as a stream on some systems, so it is ruled out by itself.
  // Inserting a stream buffer that yields no characters sets the fail bit, so an empty file is
  // refused here too.
  if (!in || fs::is_directory(path, ec) || !(text << in.rdbuf()))
    throw QueriesFolderError(Tr("Queries folder '%1': file '%2' cannot be read", dir, file));
  return text.str();
}

// A line of 0 or less means that the place is not known, and only the file is named.
std::string Where(const std::string& file, int line, const std::string& statement) {
  if (line > 0) return Tr("%1:%2: statement '%3'", file, line, statement);
  return Tr("%1: statement '%2'", file, statement);
}

std::string WhereFixed(const ReportStatement& s) {
  return Tr("statement '%1' (the report's own SQL, %2)", s.name, s.source);
}

// A message of the connection layer without its "Statement 'LABEL' ": the
// few words before the quoted label, in whatever language the message is.
std::string Reason(const std::string& message, const std::string& label) {
  constexpr size_t kLeadIn = 40;  // bytes: "Statement ", or its translation
  // For the label PlanoSaude, "Statement 'PlanoSaude': no such table" becomes "no such table". The
  // message is kept whole when the label stands further in than kLeadIn, or when a colon or
  // another quote comes before it: the label is then part of the reason and not its lead-in.
  const std::string quoted = "'" + label + "'";
  const size_t at = message.find(quoted);
  if (at == std::string::npos || at > kLeadIn || message.find_first_of(":'") < at)
    return message;
  std::string rest = message.substr(at + quoted.size());
  if (rest.rfind(": ", 0) == 0) rest.erase(0, 2);
  if (rest.rfind(" ", 0) == 0) rest.erase(0, 1);
  return rest;
}

// Joins when a statement runs with what makes the fault show, as in "pHoraDia=2 with
// pCodigoFuncContr given". For a statement of every print the second part says enough.
std::string Both(const PrintCondition& a, const std::string& b) {
  if (a.Always()) return b;
  return std::string(a.shown) + " with " + b;
}

std::string Both(const PrintCondition& a, const PrintCondition& b) {
  if (b.Always()) return a.shown;
  return Both(a, std::string(b.shown));
}

// Always is asked first, because kEveryPrint sets no option to look up and no test to call.
bool Holds(const PrintCondition& c, const PrintOptionValues& options) {
  return c.Always() || c.holds(options.Value(c.option));
}

// An option is given when a print filters by it: a non-empty text (a
// calculation group other than 0 filters by company).
bool IsGiven(const FilterOption& f, const PrintOptionValues& options) {
  // Blanks alone do not count as given. With pCodigoEmpresa empty and pCodigoGrupoProc 5, the
  // company filter is still given, since the group stands for its companies.
  if (!Trim(options.Value(f.option)).empty()) return true;
  return names::SameName(f.option, "pCodigoEmpresa") &&
         StrToIntDef(Trim(options.Value("pCodigoGrupoProc")), 0) != 0;
}

bool HasColumn(const Statement& statement, const std::string& name) {
  for (const DescribedColumn& c : statement.ResultColumns())
    if (names::SameName(c.name, name)) return true;
  return false;
}

// Runs a prepared statement with null values, on PostgreSQL under a
// savepoint, so that a failure leaves the read-only transaction usable.
void RunSelectingNothing(Connection& connection, Statement& statement) {
  // PostgreSQL refuses every further statement of a transaction after an error until it is rolled
  // back; without the savepoint, one bad statement would make all those checked after it fail as
  // well.
  const bool pg = DialectOf(connection) == Dialect::kPostgresql;
  if (pg) connection.ExecuteScript("SAVEPOINT nrw_check");
  try {
    // One null for each parameter, so that the text can run without sample values of the right
    // types; a comparison with null matches no row.
    statement.Bind(VariantArray(statement.ParameterNames().size()));
    statement.Execute(-1);
  } catch (...) {
    // Rolling back to a savepoint keeps it defined. The next check sets one of the same name,
    // which hides the old one, so the name can be used again.
    if (pg) connection.ExecuteScript("ROLLBACK TO SAVEPOINT nrw_check");
    throw;
  }
  if (pg) connection.ExecuteScript("RELEASE SAVEPOINT nrw_check");
}

}  // namespace

const std::vector<ReportStatement>& ReportStatements() {
  // Built at the first call and kept to the end of the program, so the pointers
  // FindReportStatement gives out stay valid.
  static const std::vector<ReportStatement> statements = MakeStatements();
  return statements;
}

const ReportStatement* FindReportStatement(const std::string& name) {
  for (const ReportStatement& s : ReportStatements())
    if (names::SameName(s.name, name)) return &s;
  return nullptr;
}

// Gives the text as a print with the options in `given` would send it, with sample values for
// theirs. select_nothing adds " and 1 = 0" so that the text can be run without reading rows; as it
// begins with "and", it needs a condition before it. A statement of FilterKind::kNone comes back
// as it is, without that condition.
std::string WithFilter(const ReportStatement& statement, const std::string& text,
                       const std::vector<const char*>& given, bool select_nothing) {
  const bool company = Given(given, "pCodigoEmpresa");
  const bool contract = Given(given, "pCodigoFuncContr");
  const std::string nothing = select_nothing ? " and 1 = 0" : "";
  switch (statement.filter) {
    case FilterKind::kNone:
      return text;
    case FilterKind::kMainQuery: {
      MainQueryFilter f;
      if (company) f.empresas = "1";
      if (contract) f.func_contr = "1";
      if (Given(given, "pSeqRecibo")) f.seq_recibo = "1";
      if (Given(given, "pDataInicialFerias")) f.data_inicial_ferias = "2000-01-01";
      if (Given(given, "pDataFinalFerias")) f.data_final_ferias = "2000-01-01";
      return MainQueryWithFilter(text, MainQueryConditions(f) + nothing);
    }
    case FilterKind::kPensaoJudicial: {
      // As report/lookups.cpp writes it: the beneficiaries' sequence is the
      // receipt's plus one.
      std::string filter = Interval("C.CodigoEmpresa", company, false) +
                           Interval("C.CodigoFuncContr", contract, true) +
                           (Given(given, "pSeqRecibo") ? std::string(" and (C.SeqReciboFerias = 2)")
                                                       : std::string());
      // Both date options bound the same column: the later date limits when a vacation starts, not
      // when it ends.
      if (Given(given, "pDataInicialFerias")) filter += " and C.DataInicialFerias >= " + SampleDate();
      if (Given(given, "pDataFinalFerias")) filter += " and C.DataInicialFerias <= " + SampleDate();
      return AtPlaceholder(text, filter + nothing);
    }
    case FilterKind::kPlanoSaude:
      return AtPlaceholder(text, Interval("C.CodigoEmpresa", company, true) +
                                     Interval("C.CodigoFuncContr", contract, true) + nothing);
    case FilterKind::kHoursOfContracts:
      return text + Interval("CODIGOEMPRESA", company, true) +
             Interval("CODIGOFUNCCONTR", contract, true) + nothing;
  }
  return text;
}

// Gives a folder read in full or throws at the first file it cannot use, so the other methods need
// not ask whether the texts are there. The PostgreSQL main query alone may be missing.
QueriesFolder QueriesFolder::Read(const std::string& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    throw QueriesFolderError(fs::exists(dir, ec)
                                 ? Tr("Queries folder '%1' is not a folder", dir)
                                 : Tr("Queries folder '%1' not found", dir));
  QueriesFolder q;
  q.dir_ = dir;
  const fs::path root(dir);
  q.catalogue_path_ = (root / kCatalogueFile).string();
  q.main_query_path_ = (root / kMainQueryFile).string();
  q.catalogue_text_ = ReadWhole(q.catalogue_path_, dir, kCatalogueFile);
  q.main_query_ = ReadWhole(q.main_query_path_, dir, kMainQueryFile);
  const fs::path pg = root / kMainQueryPgFile;
  if (fs::exists(pg, ec)) {
    // Set only when the file exists: Text takes an empty path as the sign that PostgreSQL uses the
    // common main query.
    q.main_query_pg_path_ = pg.string();
    q.main_query_pg_ = ReadWhole(pg, dir, kMainQueryPgFile);
  }
  q.catalogue_ = sql::Catalogue::Parse(q.catalogue_text_, q.catalogue_path_);
  return q;
}

// The main query always has a text, with the common file standing in when PostgreSQL has none of
// its own. A catalogue statement gives nothing when no entry serves the dialect, and a fixed one
// gives nothing at all, as its text is not in the folder.
std::optional<QueriesFolder::Located> QueriesFolder::Text(const ReportStatement& statement,
                                                          Dialect dialect) const {
  switch (statement.origin) {
    case QueryOrigin::kMainQuery:
      if (dialect == Dialect::kPostgresql && !main_query_pg_path_.empty())
        return Located{main_query_pg_path_, 1, main_query_pg_};
      return Located{main_query_path_, 1, main_query_};
    case QueryOrigin::kCatalogue:
      if (const sql::Catalogue::Entry* e = catalogue_.FindEntry(statement.name, dialect))
        return Located{catalogue_path_, e->line, e->text};
      return std::nullopt;
    case QueryOrigin::kFixed:
      break;
  }
  return std::nullopt;
}

// Needs no database and gathers every fault instead of stopping at the first. It goes both ways:
// first each catalogue entry against the report's list, which finds unknown names and texts that
// break their contract, then the list against the folder, which finds what is missing.
std::vector<QueryFault> FolderFaults(const QueriesFolder& folder) {
  std::vector<QueryFault> faults;
  std::string known;
  for (const ReportStatement& s : ReportStatements())
    if (s.origin == QueryOrigin::kCatalogue) known += (known.empty() ? "" : ", ") + s.name;

  for (const sql::Catalogue::Entry& e : folder.Catalogue().Entries()) {
    const ReportStatement* s = FindReportStatement(e.name);
    const std::string where = Where(folder.CataloguePath(), e.line, e.name);
    // A known name is not enough: a catalogue entry called AFASTAMENTO is a fault too, because the
    // report runs its own text for it and would never read the entry.
    if (s == nullptr || s->origin != QueryOrigin::kCatalogue) {
      faults.push_back(
          {where, Tr("is not a statement the report runs (it runs %1)", known), e.name, ""});
      continue;
    }
    for (const std::string& what : TextFaults(e.text, s->contract))
      faults.push_back({where, what, s->name, s->runs.shown});
  }
  for (const ReportStatement& s : ReportStatements()) {
    if (s.origin == QueryOrigin::kCatalogue && folder.Catalogue().Find(s.name) == nullptr)
      faults.push_back({folder.CataloguePath(),
                        s.runs.Always()
                            ? Tr("has no statement '%1' (the report runs it on every print)",
                                 s.name)
                            : Tr("has no statement '%1' (the report runs it on %2)", s.name,
                                 s.runs.shown),
                        s.name, s.runs.shown});
    if (s.origin != QueryOrigin::kMainQuery) continue;
    for (Dialect d : {Dialect::kSqlite, Dialect::kPostgresql}) {
      // Used below without a test, since Text always gives one for the main query.
      const auto text = folder.Text(s, d);
      if (d == Dialect::kPostgresql &&
          text->file == folder.Text(s, Dialect::kSqlite)->file)
        continue;  // one file serves both
      for (const std::string& what : TextFaults(text->text, s.contract))
        faults.push_back({Where(text->file, 1, s.name), what, s.name, s.runs.shown});
    }
  }
  return faults;
}

// Works in two ways. Without options it checks all statements for any print: each is prepared
// plain and with each filter, then run so as to select nothing, and all faults are gathered. With
// options it checks only what that print runs, with its filters together, prepares without
// running, and returns at the first statement with faults.
std::vector<QueryFault> DatabaseFaults(const QueriesFolder& folder, Connection& connection,
                                       const PrintOptionValues* options,
                                       const std::vector<std::string>& extra_main_columns) {
  const Dialect dialect = DialectOf(connection);
  std::vector<QueryFault> faults;
  for (const ReportStatement& s : ReportStatements()) {
    if (options != nullptr && !Holds(s.runs, *options)) continue;
    std::string text;
    std::string file;
    int line = 0;
    if (s.origin == QueryOrigin::kFixed) {
      text = s.fixed_text;
    } else {
      const auto located = folder.Text(s, dialect);
      if (!located) continue;  // a fault of the folder
      text = located->text;
      file = located->file;
      line = located->line;
    }
    auto where = [&](int at) {
      return s.origin == QueryOrigin::kFixed ? WhereFixed(s)
                                             : Where(file, at > 0 ? line + at - 1 : line, s.name);
    };

    // The filters to try: those the print's options make, or none and then
    // each on its own.
    std::vector<std::vector<const char*>> probes;
    std::vector<std::string> probe_shown;
    if (options != nullptr) {
      std::vector<const char*> given;
      // A print's filters go in together, as one probe, since that is the only text it will send.
      for (const FilterOption& f : s.filter_options)
        if (IsGiven(f, *options)) given.push_back(f.option);
      probes.push_back(given);
      probe_shown.push_back(s.runs.shown);
    } else {
      probes.push_back({});
      probe_shown.push_back(s.runs.shown);
      // One filter at a time, so that a fault can be laid to the option that causes it. The main
      // query, with five options, is probed six times.
      for (const FilterOption& f : s.filter_options) {
        probes.push_back({f.option});
        probe_shown.push_back(Both(s.runs, std::string(f.shown)));
      }
    }

    // A print stops at its first fault: it cannot run past it.
    if (options != nullptr && !faults.empty()) return faults;
    for (size_t p = 0; p < probes.size(); ++p) {
      std::unique_ptr<Statement> statement;
      try {
        // The condition that selects nothing is added only without options, as only then is the
        // statement run below; a print's own text is prepared just as it will be sent.
        const std::string sql = WithFilter(s, text, probes[p], options == nullptr);
        statement = connection.Prepare(sql, s.name);
      } catch (const PrepareError& e) {
        // This error knows its line in the statement, which the general one below does not, so it
        // has a handler of its own.
        faults.push_back({where(e.Line()), Reason(e.what(), s.name), s.name, probe_shown[p]});
      } catch (const Exception& e) {
        faults.push_back({where(0), Reason(e.what(), s.name), s.name, probe_shown[p]});
      }
      if (!statement) {
        // p 0 is the plain text when there are no options. A failure with a single filter does not
        // end the loop, because the other filters may still work.
        if (p == 0) break;  // the filters would only fail the same way
        continue;
      }
      // The columns do not depend on the filter: checked once.
      if (p == 0) {
        for (const ReportColumn& c : s.columns) {
          if (options != nullptr && !Holds(c.when, *options)) continue;
          if (c.optional && !HasColumn(*statement, c.column.name)) continue;
          // Asked one column at a time, so that each fault carries the condition of its own
          // column: NomeBenef of PensaoJud05 is shown as needed for pPensaoJudicial=1, though the
          // statement runs on every print.
          for (const std::string& what : ResultFaults(*statement, {c.column}))
            faults.push_back({where(0), what, s.name, Both(s.runs, c.when)});
        }
        if (s.origin == QueryOrigin::kMainQuery) {
          // The fields of a report definition can name columns beyond the fixed list. Nothing is
          // known of how they are used, so any kind will do.
          for (const std::string& column : extra_main_columns) {
            // Shown empty when the result lacks it (OpenMainQuery adds it).
            if (IsOptionalMainColumn(column) && !HasColumn(*statement, column)) continue;
            for (const std::string& what :
                 ResultFaults(*statement, {NeededColumn{column, ColumnNeed::kAny}}))
              faults.push_back({where(0), Tr("%1 (a field of the report definition)", what),
                                s.name, s.runs.shown});
          }
        }
      }
      if (options != nullptr && !faults.empty()) return faults;
      // Running finds what preparing may let through. A statement of FilterKind::kNone has no "1 =
      // 0", so only its null parameters hold back its rows, and one without parameters really
      // reads them.
      if (options == nullptr) {
        try {
          RunSelectingNothing(connection, *statement);
        } catch (const Exception& e) {
          faults.push_back({where(0), Reason(e.what(), s.name), s.name, probe_shown[p]});
          if (p == 0) break;
        }
      }
    }
  }
  return faults;
}

}  // namespace nrw
