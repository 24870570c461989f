# The UI base library's files (paths from the repository's top): the settings stores, the
# docking-bar and dialog bases, the host API table, the message boxes, the masked edit, the
# grid base and the font record the plug-ins are given. The program's korvu_ui and a plug-in
# link the one library; the plug-in SDK's include check reads its headers from this list.
set(KORVU_UI_BASE_FILES
  ui/xml/xml_node.cpp ui/xml/xml_node.h
  ui/xml/xml_settings.cpp ui/xml/xml_settings.h
  ui/xml/settings_archive.cpp ui/xml/settings_archive.h
  ui/docking_control_bar.cpp ui/docking_control_bar.h
  ui/korvu_dialog.cpp ui/korvu_dialog.h
  ui/host_api_table.cpp ui/host_api_table.h
  ui/window_helpers.cpp ui/window_helpers.h
  ui/ui_conversions.cpp ui/ui_conversions.h
  ui/message_box.cpp ui/message_box.h
  ui/message_box_xml.cpp ui/message_box_xml.h
  ui/mask_edit.cpp ui/mask_edit.h
  ui/settings/log_font.h
  ui/grid/column_profile.cpp ui/grid/column_profile.h
  ui/grid/field_choose.cpp ui/grid/field_choose.h
  ui/grid/field_choose_rules.cpp ui/grid/field_choose_rules.h
  ui/grid/glyph_tiles.cpp ui/grid/glyph_tiles.h
  ui/grid/grid_colors.h
  ui/grid/grid_ctrl.cpp ui/grid/grid_ctrl.h
  ui/grid/grid_header.cpp ui/grid/grid_header.h
  ui/grid/grid_item_delegate.cpp ui/grid/grid_item_delegate.h
  ui/grid/grid_model.cpp ui/grid/grid_model.h
  ui/grid/grid_number_text.cpp
  ui/grid/grid_rules.cpp ui/grid/grid_rules.h
  ui/grid/grid_sort_proxy.cpp ui/grid/grid_sort_proxy.h
  ui/grid/korvu_grid_ctrl.cpp ui/grid/korvu_grid_ctrl.h
  ui/grid/text_contrast.cpp ui/grid/text_contrast.h)
