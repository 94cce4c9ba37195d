#include "app/receipt/main_window.h"

#include "app/receipt/receipt_totals.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/core/names.h"
#include "platform/sql/connection.h"
#include "platform/sql/database.h"
#include "platform/sql/sql_text.h"
#include "platform/data/spilled_rows.h"
#include "platform/sql/statement_rows.h"

namespace nrw {
namespace {

// The conditions on alias R of a slice, from its bound values: the keys
// from (company, contract) >= the first pair to < the second.
constexpr const char* kSliceConditions =
    " and (R.CODIGOEMPRESA, R.CODIGOFUNCCONTR) >= (:NRW_SLICE_FROM_COMPANY, "
    ":NRW_SLICE_FROM_CONTRACT) and (R.CODIGOEMPRESA, R.CODIGOFUNCCONTR) < "
    "(:NRW_SLICE_TO_COMPANY, :NRW_SLICE_TO_CONTRACT)";

// The rows of a statement run once per slice, the slices in order: each
// run's result (and what the database built for it) goes before the next.
class SlicedRows final : public RowSource {
 public:
  SlicedRows(std::unique_ptr<Statement> statement, const std::vector<receipt::ContractKey>& starts)
      : statement_(std::move(statement)) {
    constexpr int64_t kLeast = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
    receipt::ContractKey from{kLeast, kLeast};
    for (size_t i = 0; i <= starts.size(); ++i) {
      const receipt::ContractKey to = i < starts.size() ? starts[i] : receipt::ContractKey{kMost, kMost};
      bounds_.push_back({Variant(from.company), Variant(from.contract), Variant(to.company),
                         Variant(to.contract)});
      from = to;
    }
  }
  std::vector<ColumnDef> Start() override {
    slice_ = 0;
    statement_->Bind(bounds_[0]);
    return statement_->Start();
  }
  size_t Fetch(MemDataSet& chunk, size_t max_rows) override {
    for (;;) {
      const size_t rows = statement_->Fetch(chunk, max_rows);
      if (rows > 0 || slice_ + 1 >= bounds_.size()) return rows;
      statement_->Bind(bounds_[++slice_]);
      statement_->Start();
    }
  }

 private:
  std::unique_ptr<Statement> statement_;
  std::vector<VariantArray> bounds_;  // per slice
  size_t slice_ = 0;
};

}  // namespace

std::string MainQueryCountText(const std::string& filtered_text, bool totals_while_read) {
  std::string body;
  size_t start = 0;
  while (start <= filtered_text.size()) {
    size_t end = filtered_text.find('\n', start);
    if (end == std::string::npos) end = filtered_text.size();
    const std::string_view line(filtered_text.data() + start, end - start);
    if (!sql::DirectiveOf(line)) body.append(line).push_back('\n');
    start = end + 1;
  }
  // A trailing ";" would end the inner text inside the parentheses.
  while (!body.empty() && (std::isspace(static_cast<unsigned char>(body.back())) || body.back() == ';'))
    body.pop_back();
  // A receipt's lines have a CodigoEvento; a receipt without lines has one
  // row without: either way it has its totals rows.
  const std::string count =
      totals_while_read ? "COUNT(CodigoEvento) + " + std::to_string(kReceiptTotalRows) +
                              " * COUNT(DISTINCT Grupo)"
                        : std::string("COUNT(*)");
  return "SELECT " + count + " AS ROWS_OF_RUN FROM (\n" + body + "\n) MAIN_ROWS";
}

std::unique_ptr<WindowDataSet> OpenMainWindow(const MainQueryFilter& filter,
                                              const std::string& text,
                                              const MainWindowOptions& options,
                                              const std::string& part,
                                              const std::vector<receipt::ContractKey>& slices) {
  Connection* connection = DefaultConnection();
  if (connection == nullptr) throw DatabaseError(Tr("Main query: no database is open"));
  const std::string conditions = MainQueryConditions(filter) + part;
  const std::string sql = MainQueryWithFilter(text, conditions);

  // Slices need the slice's four values to be the text's only ones, and
  // column types that do not change from one slice to the next; a text
  // that does not take them is read whole, and says what is wrong with it
  // as it always did.
  std::unique_ptr<Statement> statement;
  bool sliced = false;
  if (!slices.empty()) {
    try {
      statement = connection->Prepare(MainQueryWithFilter(text, conditions + kSliceConditions),
                                      kMainQueryLabel);
      sliced = statement->ParameterNames().size() == 4;
      for (const DescribedColumn& c : statement->ResultColumns())
        sliced = sliced && !c.typed_by_values;
    } catch (const DatabaseError&) {
      sliced = false;
    }
    if (!sliced) statement.reset();
  }
  if (!statement) {
    statement = connection->Prepare(sql, kMainQueryLabel);
    statement->Bind({});
  }
  WindowOptions window;
  window.group_column = kMainQueryGroupColumn;
  // TRANSLATORS: the name that starts the messages about the rows of the main query.
  window.label = Tr("Main query");
  window.chunk_rows = options.chunk_rows;
  window.look_ahead = options.look_ahead;
  // A site's query without the optional columns gets them as nulls.
  const std::vector<DescribedColumn> own = statement->ResultColumns();
  for (const OptionalMainColumn& c : kOptionalMainColumns) {
    bool found = false;
    for (const DescribedColumn& d : own) found = found || names::SameName(c.name, d.name);
    if (!found) window.null_columns.push_back({c.name, c.type});
  }

  // A text giving its lines alone has its receipts' totals made as it is
  // read (app/receipt/receipt_totals.h).
  const bool totals = MakesTotalsWhileRead(*statement);

  // The count, when it is asked before the rows were read to their end.
  std::shared_ptr<Statement> count(
      connection->Prepare(MainQueryCountText(sql, totals),
                          std::string(kMainQueryLabel) + " (count)"));
  auto counted = [count] {
    count->Bind({});
    const std::unique_ptr<MemDataSet> result = count->Execute(1);
    return result->IsEmpty() ? 0 : result->Fields(0).AsInteger();
  };

  // Read again from the copy kept on the first read, not by running the
  // query again.
  std::unique_ptr<RowSource> rows =
      sliced ? std::unique_ptr<RowSource>(std::make_unique<SlicedRows>(std::move(statement), slices))
             : std::make_unique<StatementRows>(std::move(statement));
  if (totals) rows = std::make_unique<ReceiptTotalsRows>(std::move(rows));
  return std::make_unique<WindowDataSet>(
      std::make_unique<SpilledRows>(std::move(rows), kMainQueryLabel), counted,
      std::move(window));
}

std::unique_ptr<WindowDataSet> OpenMainWindow(const MainQueryFilter& filter) {
  Connection* connection = DefaultConnection();
  if (connection == nullptr) throw DatabaseError(Tr("Main query: no database is open"));
  return OpenMainWindow(filter, BuiltInMainQuery(DialectOf(*connection)));
}

}  // namespace nrw
