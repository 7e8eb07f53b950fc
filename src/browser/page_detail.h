#pragma once
// What the parts of the page (page*.cpp) share and nobody else needs.

#include <string>

namespace browser::detail {

// Messages with which an evaluation answers when a navigation replaced its document.
bool is_navigation_error(const std::string& text);

}  // namespace browser::detail
