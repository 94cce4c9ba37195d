#include "app/receipt/main_window.h"

#include "app/receipt/receipt_totals.h"

#include <cctype>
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
                                              const std::string& part) {
  Connection* connection = DefaultConnection();
  if (connection == nullptr) throw DatabaseError(Tr("Main query: no database is open"));
  const std::string sql = MainQueryWithFilter(text, MainQueryConditions(filter) + part);

  std::unique_ptr<Statement> statement = connection->Prepare(sql, kMainQueryLabel);
  statement->Bind({});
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
  std::unique_ptr<RowSource> rows = std::make_unique<StatementRows>(std::move(statement));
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
