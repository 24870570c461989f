// What a plug-in source may include: the plug-in interface, the SDK's base parts, the UI base
// library's headers, the plug-in's own and anything outside the host.
#pragma once
#include <cstdint>
#include <QWidget>
#include "base/plugin_api/korvu_plugin_api.h"
#include "base/text_util.h"
#include "base/tags.h"
#include "platform/file_util.h"
#include "korvu_version.h"
#include "ui/grid/korvu_grid_ctrl.h"
#include "ui/settings/log_font.h"
#include "ui/xml/xml_settings.h"
#include "quotix/model/watch_row.h"
