// The names a decoded op configuration draws from: op types from the registry at run time,
// parameter names from the list the build collects out of the node and validator sources.
#pragma once

#include "FuzzRecords.hpp"

namespace brel_fuzz {

inline const Names& names() {
  static const Names all{registeredOpTypes(), {
#include "ParamNames.inc"
                                              }};
  return all;
}

// A logger that formats every message, a back end, and the names read once.
inline void startBackend() {
  api().logCreate(formatLog, VYN_LOG_LEVEL_VERBOSE);
  api().backendCreate(nullptr);
  names();
}

}  // namespace brel_fuzz
