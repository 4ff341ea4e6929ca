#pragma once

// Removing a folder with everything below it, shared by `fs_remove` and the
// replacement of old product copies so both behave and report alike.

#include <string>

#include "platform/outcome.hpp"

namespace installer::commands {

// Nothing at `path` (its status cannot be queried, links followed) counts as
// removed. A symbolic link is removed itself, never what it points to; a plain
// file is refused as not a directory. Entries removed before an error stay
// removed. The failure keeps the error number; its text is the page's: the
// system's wording for the five errors it passes through, one fixed text for
// every other.
platform::Outcome<void> remove_tree(const std::string& path);

// The same removal of the folder `name` in the open folder `parent`, reached
// and emptied without following a single link: what was checked is what
// goes. The caller has seen that `name` is a folder.
platform::Outcome<void> remove_tree_at(int parent, const std::string& name);

// The failure those removals report for a system error number.
platform::Failure remove_tree_failure(int error_number);

}  // namespace installer::commands
