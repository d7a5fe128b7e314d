// How ListHeaders, ListHeadersByCategory and ListHeadersByTag share runs: a
// request that arrives while that list's statement is already running waits
// for the next run of it, which every request that arrived in the meantime shares.
// No request ever takes the rows of a run sent before it arrived, so each
// answer is as fresh as a statement of its own.
#pragma once

#include <cstddef>

#include "model/header.h"

namespace model {

// How many requests are waiting for a next run, over all lists.
std::size_t HeaderListsWaiting();

}  // namespace model
