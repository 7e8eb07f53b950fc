#pragma once
// Deployment settings: compile-time defaults (CMake cache variables), each overridable at
// run time by one environment variable, for deployments and tests. No configuration file.

#include <QString>

namespace settings {

// Base URL of the dealership backend; VELMARAN_API_URL overrides it.
QString api_url();
// Base address of the manufacturer's after-sales portal; VELMARAN_PORTAL_URL overrides it.
QString portal_url();
// Chrome executable chosen at build or deployment time; VELMARAN_CHROME overrides it.
// Empty means: look in the usual places.
QString chrome_path();
// The dealership's name, at the head of the reception sheet; VELMARAN_DEALERSHIP_NAME overrides it.
QString dealership_name();
// Whether this is an installer build (data in the per-user application-data folder).
bool packaged();
// Where the shipped resources (assets/) live: the repository root in development builds,
// the installed data folder in packaged builds.
QString resource_base_dir();

}  // namespace settings
