// StatementRows: a prepared statement's run as the row source of a
// WindowDataSet (Statement::Start / Fetch), so a large result is read a few
// rows at a time. Starting again runs the statement again with the values
// bound when it was given (on a read-only connection: the same snapshot).
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "platform/data/window_data_set.h"
#include "platform/sql/connection.h"

namespace nrw {

class StatementRows final : public RowSource {
 public:
  // statement: prepared and bound.
  explicit StatementRows(std::unique_ptr<Statement> statement)
      : statement_(std::move(statement)) {}
  std::vector<ColumnDef> Start() override { return statement_->Start(); }
  size_t Fetch(MemDataSet& chunk, size_t max_rows) override {
    return statement_->Fetch(chunk, max_rows);
  }

 private:
  std::unique_ptr<Statement> statement_;
};

}  // namespace nrw
