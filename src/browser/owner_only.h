#pragma once
// Files only the current user may open: the browser's saved state holds the portal's session
// cookies. On Windows the permission bits say nothing about other accounts, so the file gets
// an access list of its own (no inherited entries) that names only the current user.

#include <QString>

namespace browser {

// Restricts an existing file to the current user. False when that could not be done.
bool restrict_to_owner(const QString& path);

}  // namespace browser
