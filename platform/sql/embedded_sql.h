// Texts of db/catalogue.sql and db/schema.sql, compiled into the platform by
// cmake/embed_sql.cmake (db/main_query.sql goes into the host program).
#pragma once

#include "nrw/export.h"

namespace nrw::embedded {
extern NRW_EXPORT const char* const k_catalogue_sql;
extern NRW_EXPORT const char* const k_schema_sql;
}  // namespace nrw::embedded
