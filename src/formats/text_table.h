// SPDX-License-Identifier: MIT
// Blank-aligned text tables under a heading line, as laboratory peak
// reports print them:
//
//   PN     CTRD keV    FWHM keV  Net Area Backgrnd   Net C/S    %Err
//   06      74.66       2.10         2002    63243     0.570   24.18
//
// The heading names the columns (a name may hold one blank: "CTRD keV",
// "Net Area"); they are chosen as in any table, and an uncertainty in
// percent is converted to counts or keV.
#pragma once

#include <string>
#include <string_view>

namespace pktally {

// The warning for a plain-format reader whose first peak line stands under
// such a heading (blank lines and comments aside), and whose columns are not
// energy, dE, area, dA in that order: the plain format reads the numbers by
// their place and not by the heading. Empty when there is nothing to say.
std::string heading_layout_warning(std::string_view heading, std::string_view first_row);

}  // namespace pktally
