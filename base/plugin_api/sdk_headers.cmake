# The plug-in SDK's headers, as a plug-in includes them: paths from the repository's top, or
# from the build's generated folder for the two the build writes (base/tags.h, korvu_version.h).
# This list is the SDK: the korvu_plugin_sdk target is made from it, and the plug-in's include
# check (cmake/check_plugin_includes.cmake) refuses any host header that is not on it.
set(KORVU_PLUGIN_SDK_HEADERS
  # The plug-in interface: the entry points, the host's exports and the record layouts.
  base/plugin_api/korvu_plugin_api.h
  # The base parts a plug-in may build in.
  base/text_util.h
  base/number_util.h
  base/time_util.h
  base/app_paths.h
  base/damaged_files.h
  base/log/vrk_log.h
  base/log/vrk_log_bin.h
  base/wire/tag_value.h
  base/wire/tag_type.h
  # The host's messages read into fixed fields, and its master message into the interface's
  # master record: one decoder for the host and every plug-in.
  base/wire/field_table.h
  base/wire/master_record_codec.h
  base/tags.h
  base/records/record_file.h
  base/vrk_lock.h
  platform/file_util.h
  korvu_version.h)
