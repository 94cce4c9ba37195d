// The rows of the main query that a print's filter selects, per company and
// contract, from one counting query: each receipt's event lines (codes
// below 5000, as the main query shows them) and its four total lines, read
// from RECIBOFERIAS and RECIBOFERIASEVENTO with the filter's own conditions.
// Cheap beside the main query (no header, no totals), on SQLite and
// PostgreSQL alike; what PlanParts balances.
#pragma once

#include <vector>

#include "app/receipt/main_query.h"
#include "app/receipt/partition.h"

namespace nrw::receipt {

// On the default connection, in (company, contract) order. Raises
// ConvertError naming the option for a malformed filter (as OpenMainQuery
// does) and DatabaseError when the query fails.
std::vector<ContractRows> CountContractRows(const MainQueryFilter& filter);

}  // namespace nrw::receipt
