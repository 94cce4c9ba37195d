// What the screen shows of the database to help fill the filters: the
// companies by name, and the contracts found by the employee's name. Read
// on connections of their own (read-only, closed after each reading), kept
// in memory until the database file changes.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app/serve/database_session.h"

namespace nrw::app::serve {

struct Company {
  int64_t code = 0;
  std::string name;
};

struct ContractMatch {
  int64_t company = 0;
  std::string company_name;
  int64_t contract = 0;
  std::string employee;
  int64_t receipts = 0;  // vacation receipts of the contract
};

class Lookups {
 public:
  explicit Lookups(std::string db);

  // Every company, by name. Raises DatabaseError as the database does.
  std::vector<Company> Companies();

  // The contracts that have receipts whose employee's name holds every word
  // of query, without regard to case or accents ("joao" finds "João"), or
  // whose contract number is the query; by name, at most limit of them.
  // Nothing for a query without letters or digits.
  std::vector<ContractMatch> FindContracts(const std::string& query, size_t limit);

  // Lower case without accents, for matching names.
  static std::string Folded(const std::string& text);

 private:
  struct Row {
    ContractMatch match;
    std::string folded;  // Folded(employee)
  };
  void Refresh();  // REQUIRES: mutex_ held

  std::string db_;
  std::mutex mutex_;
  bool loaded_ = false;
  FileStamp stamp_;
  std::vector<Company> companies_;
  std::vector<Row> contracts_;
};

}  // namespace nrw::app::serve
