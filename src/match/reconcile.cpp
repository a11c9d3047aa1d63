// SPDX-License-Identifier: MIT
#include "match/reconcile.h"

namespace pktally {

// Instantiates the reconciliation for PeakList once, here; the header's extern template
// declaration relies on it at link time.
template void reconcile<PeakList>(PeakList& ref, float factor, PeakList& meas, Multiplets* multiplets,
                                  const Resolution& resolution, Assignments* assignments);

}  // namespace pktally
