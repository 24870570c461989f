#pragma once
// The settings lookups of the program's function table (GetDefualtProperty*,
// DefaultwatchShow, GetOrderLotQty): the table holds plain function pointers, so they read
// the settings of the installed world, as the exports do.

namespace VRK::KORV {

// Binds the lookups into the program's function table where no export of that name was
// found. Without an installed world (or one without settings) each answers the caller's
// default, DefaultwatchShow shows the watch and GetOrderLotQty says "Qty", the settings'
// first values.
void BindSettingsExports();

}  // namespace VRK::KORV
