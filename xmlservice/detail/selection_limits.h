#pragma once
// Private: the node-set limit of selections, which a host sets by DOMKIT_SELECTION_NODES.

namespace xmlservice::detail {

// The most nodes libxml2 holds in one node set (its own constant, not in its headers): the
// limit can be set lower, never higher.
inline constexpr long kMaxNodeSetLimit = 10'000'000;

// The most nodes one selection's node set may hold: DOMKIT_SELECTION_NODES when that is set
// (1 to kMaxNodeSetLimit), else kMaxNodeSetLimit.
long nodeSetLimit();

// For tests: the limit from now on (0: back to the environment's or the default).
__attribute__((visibility("default"))) void setNodeSetLimit(long limit);

}  // namespace xmlservice::detail
