// Builds a MemDataSet in code from column definitions and rows of values
// (one Variant per column, Variant() for null), through the loader the SQL
// layer uses: BeginLoad / AppendRow / SetValue / EndLoad.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nrw/data_set.h"
#include "nrw/datetime.h"
#include "nrw/variant.h"
#include "platform/data/mem_data_set.h"

namespace nrw::test {

using Row = std::vector<Variant>;

inline void LoadRows(MemDataSet& data, const std::vector<Row>& rows) {
  data.BeginLoad(rows.size());
  for (const Row& row : rows) {
    data.AppendRow();
    for (size_t i = 0; i < row.size(); ++i) data.SetValue(static_cast<int>(i), row[i]);
  }
  data.EndLoad();
}

inline std::unique_ptr<MemDataSet> MakeDataSet(std::vector<ColumnDef> columns,
                                               const std::vector<Row>& rows) {
  auto data = std::make_unique<MemDataSet>(std::move(columns));
  LoadRows(*data, rows);
  return data;
}

// The text of one column for every record from the cursor to the end,
// joined by blanks; the cursor ends at the end.
inline std::string Walk(TDataSet& data, const std::string& column) {
  std::string out;
  TField& field = data.FieldByName(column);
  for (; !data.Eof(); data.Next()) {
    if (!out.empty()) out += ' ';
    out += field.AsString();
  }
  return out;
}

inline Variant Date(int year, int month, int day) {
  return Variant(EncodeDate(year, month, day));
}

}  // namespace nrw::test
