// Texts of db/catalogue.sql, db/main_query.sql and db/schema.sql, compiled
// into the platform by cmake/embed_sql.cmake.
#pragma once

namespace nrw::embedded {
extern const char* const k_catalogue_sql;
extern const char* const k_main_query_sql;
extern const char* const k_schema_sql;
}  // namespace nrw::embedded
