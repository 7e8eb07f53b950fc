#pragma once
// A PostgreSQL server of the test process's own: Debian's initdb and pg_ctl into a temporary
// folder, on a free port of 127.0.0.1, as a user other than root (PostgreSQL refuses root).
// Started on first use, stopped when the process exits; a watchdog process stops it and
// removes the folder when the test process dies without tidying up (a crash, SIGKILL).

#include <string>

namespace server_testing {

// Whether this test process serves from PostgreSQL: VELMARAN_TEST_STORAGE=postgresql (ctest
// registers the endpoint suite once for each storage).
bool testing_postgres();

// A new empty database on the process's PostgreSQL (started on first use): its libpq URI.
std::string fresh_postgres_database();

// The URI of a database of the process's PostgreSQL (started on first use).
std::string postgres_uri(const std::string& database);

}  // namespace server_testing
