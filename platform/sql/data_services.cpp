// The SQL data services of the host contract (nrw/data_services.h) over the
// connection layer. Every data set ExecutarSQL makes is registered here with
// its prepared statement until DestruirSQL frees both; RefreshSQL runs that
// statement again into the same data set.
//
// Flags of ExecutarSQL:
//  read_only  true: a statement that writes raises before it runs;
//  client     false: the result takes the statement's "-- index:" columns
//             as its index; true: natural order (the index line is not
//             applied). Both kinds are materialised and support CDS.
//  max_rows   -1: all rows; n >= 0: at most n (other values raise).
//  open       must be true (there is no deferred open).
#include <mutex>
#include <unordered_map>

#include "nrw/data_services.h"
#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/sql/catalogue.h"
#include "platform/sql/connection.h"
#include "platform/sql/database.h"
#include "platform/sql/sql_text.h"

namespace nrw {
namespace {

// A data set made by ExecutarSQL and the statement that fills it.
struct Cursor {
  std::unique_ptr<MemDataSet> data;
  std::unique_ptr<Statement> statement;
  int max_rows = -1;
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<const TDataSet*, std::unique_ptr<Cursor>> cursors;

  Cursor* Find(const TDataSet* data_set) {
    std::lock_guard lock(mutex);
    const auto it = cursors.find(data_set);
    return it == cursors.end() ? nullptr : it->second.get();
  }
};

Registry& Cursors() {
  static Registry registry;
  return registry;
}

// Single words that are statements in themselves, not catalogue names.
bool IsOneWordStatement(const std::string& word) {
  const std::string w = sql::LowerAscii(word);
  for (const char* s : {"begin", "commit", "end", "rollback", "vacuum", "analyze", "reindex"})
    if (w == s) return true;
  return false;
}

}  // namespace

TDataSet* ExecutarSQL(const std::string& statement, const VariantArray& values, bool read_only,
                      bool client, int max_rows, const std::string& name, Connection* connection,
                      bool open) {
  std::string text = statement;
  std::string label = name;
  const std::string_view word = sql::TrimBlanks(statement);
  if (word.empty()) throw DatabaseError(nrw::Tr("ExecutarSQL: the statement text is empty"));
  if (sql::IsIdentifier(word)) {
    if (std::optional<std::string> found = sql::FindCatalogueStatement(word)) {
      text = std::move(*found);
      if (label.empty()) label = std::string(word);
    } else if (!IsOneWordStatement(std::string(word))) {
      throw DatabaseError(nrw::Tr("SQL statement '%1' not found in the catalogue", word));
    }
  }
  if (label.empty()) label = sql::StatementLabel(text);
  if (!open)
    throw DatabaseError(nrw::Tr(
        "Statement '%1': a statement cannot be prepared without running it (open is false)", label));
  if (max_rows < -1)
    throw DatabaseError(nrw::Tr("Statement '%1': max_rows %2 is not -1 (all rows) or a row count",
                                label, max_rows));
  if (connection == nullptr) connection = DefaultConnection();
  if (connection == nullptr) throw DatabaseError(nrw::Tr("Statement '%1': no database is open", label));

  auto cursor = std::make_unique<Cursor>();
  cursor->max_rows = max_rows;
  cursor->statement = connection->Prepare(text, label);
  if (read_only && !cursor->statement->IsReadOnly())
    throw DatabaseError(nrw::Tr("Statement '%1' changes the database but was run read-only", label));
  cursor->statement->Bind(values);
  cursor->data = cursor->statement->Execute(max_rows);
  if (!client) {
    const sql::Directives directives = sql::ParseDirectives(text, label);
    if (!directives.index.empty()) {
      std::string index;
      for (const std::string& column : directives.index) index += (index.empty() ? "" : ";") + column;
      try {
        cursor->data->SetIndexFieldNames(index);
      } catch (const Exception& e) {
        throw DatabaseError(nrw::Tr("Statement '%1': %2", label, e.what()));
      }
    }
  }
  cursor->data->First();

  TDataSet* result = cursor->data.get();
  Registry& registry = Cursors();
  std::lock_guard lock(registry.mutex);
  registry.cursors.emplace(result, std::move(cursor));
  return result;
}

void RefreshSQL(TDataSet* data_set, const VariantArray& values, bool first) {
  Cursor* cursor = Cursors().Find(data_set);
  if (cursor == nullptr)
    throw DatabaseError(data_set == nullptr
                            ? nrw::Tr("RefreshSQL: no data set (null)")
                            : nrw::Tr("RefreshSQL: the data set was not made by ExecutarSQL"));
  if (!first)
    throw DatabaseError(nrw::Tr("RefreshSQL of statement '%1': first must be true (a refreshed data "
                                "set is on its first row)",
                                cursor->statement->Label()));
  cursor->statement->Bind(values);
  cursor->statement->Reload(*cursor->data, cursor->max_rows);
}

void DestruirSQL(TDataSet*& field) {
  if (field == nullptr) return;
  std::unique_ptr<Cursor> cursor;
  {
    Registry& registry = Cursors();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.cursors.find(field);
    if (it == registry.cursors.end())
      throw DatabaseError(nrw::Tr("DestruirSQL: the data set was not made by ExecutarSQL"));
    cursor = std::move(it->second);
    registry.cursors.erase(it);
  }
  field = nullptr;
}

TnClientDataSet& CDS(TDataSet* data_set) {
  Cursor* cursor = Cursors().Find(data_set);
  if (cursor == nullptr)
    throw DatabaseError(data_set == nullptr
                            ? nrw::Tr("CDS: no data set (null)")
                            : nrw::Tr("CDS: the data set was not made by ExecutarSQL"));
  return *cursor->data;
}

int LiveDataSetCount() {
  Registry& registry = Cursors();
  std::lock_guard lock(registry.mutex);
  return static_cast<int>(registry.cursors.size());
}

}  // namespace nrw
