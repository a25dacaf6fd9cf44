// The pooling cells of level 4 on a CPU with AVX2 only.
#pragma once

#include "parallel_pool_cells.h"

#if defined(__x86_64__)
namespace brel_test {

// Level 4's cells (16 lanes) built for AVX2, the AVX-512 intrinsics in portable form: for
// pool_detail::setPoolCellRoutines on a CPU with AVX2.
const pool_detail::CellRoutines& poolCells16LanesUnderAvx2();

}  // namespace brel_test
#endif
