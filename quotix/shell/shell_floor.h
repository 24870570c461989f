#pragma once
// The shell is Quotix's top floor: the entry points, the hub, the manager, the bars and the
// wiring between them. The floors below (model, excel, grid) ask interfaces they own and the
// shell implements; their targets define their floor, so reaching up here stops the build.

#if defined(KORVU_QUOTIX_FLOOR_MODEL) || defined(KORVU_QUOTIX_FLOOR_EXCEL) || defined(KORVU_QUOTIX_FLOOR_GRID)
#error "Quotix floors: a lower floor includes quotix/shell; ask an interface of the lower floor instead"
#endif
