#pragma once
// The grid sits over the model and the spreadsheet link; those floors' targets define their
// floor, so a record or the sheet writer reaching up into the grid stops the build.

#if defined(KORVU_QUOTIX_FLOOR_MODEL) || defined(KORVU_QUOTIX_FLOOR_EXCEL)
#error "Quotix floors: the model or excel floor includes quotix/grid"
#endif
