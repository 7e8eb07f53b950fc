#pragma once
// What the parts of the page (page*.cpp) share and nobody else needs.

#include <string>

#include "browser/connection.h"

namespace browser::detail {

// Messages with which an evaluation answers when a navigation replaced its document.
bool is_navigation_error(const std::string& text);

// The expression that calls a function of the page helper with JSON arguments, the helper
// defined first where it is not yet; and the arguments part of such a call: "(a,b)".
std::string helper_call(const std::string& function, const Json& args);
std::string helper_arguments(const Json& args);

}  // namespace browser::detail
