#pragma once

// A download reports every piece it writes; the page only ever shows the
// newest figures. Folding the pieces that wait for the same delivery into
// one message keeps the totals the page sees while a fast transfer costs it
// one message per delivery instead of hundreds.

#include "commands/command_call.hpp"

namespace installer::shell {

// When both are progress messages ({progress, progressTotal, total,
// transferSpeed}), folds `next` into `queued`: the pieces' sizes add up, the
// other figures are the newest. Answers whether it folded.
bool fold_progress(commands::Json& queued, const commands::Json& next);

}  // namespace installer::shell
