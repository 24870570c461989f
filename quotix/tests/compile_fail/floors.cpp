// A source of a lower Quotix floor as the compiler sees it: its target's floor define is set
// on the command line. Without FLOOR_CASE this builds (a floor may include its own and the
// ones below); each case reaches a floor above, and each must stop the build.
#if FLOOR_CASE == 1  // the grid asks the hub itself instead of its interface
#include "quotix/shell/watch_data_hub.h"
#elif FLOOR_CASE == 2  // the grid reaches the manager's port
#include "quotix/shell/watch_manager_port.h"
#elif FLOOR_CASE == 3  // a plain record reaches the grid
#include "quotix/grid/watch_grid_hub.h"
#else
#include "quotix/model/watch_row.h"
#if defined(KORVU_QUOTIX_FLOOR_GRID)
#include "quotix/grid/watch_grid_hub.h"
#endif
#endif

int main() { return 0; }
