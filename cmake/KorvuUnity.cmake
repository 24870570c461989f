# Unity builds (KORVU_UNITY, on in the CI presets): each target's sources are compiled a few
# at a time, concatenated into one unit per batch. Most of a small unit's compile time is
# the headers it shares with its neighbours (the precompiled header's load, Qt's and
# GoogleTest's inline code and templates instantiated again in every unit) rather than its
# own code, so a batch pays that once. CI's clean build on two cores took 18½ minutes in
# batches of eight, 26 one source at a time.
#
# Off by default: a developer's rebuild of one changed file then compiles that file alone,
# and a source that leans on an include only its batch neighbours make still fails in the
# default build. Names a source keeps to itself (an anonymous namespace, a file-static
# helper) must differ between the sources of one target; where two do not and renaming is
# not worth it, the source is compiled alone (KORVU_UNITY_APART, below).

option(KORVU_UNITY "Compile each target's sources in batches (unity builds)" OFF)
set(KORVU_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")

# Sources compiled alone. Those that include X11's headers, whose macros (None, Status,
# KeyPress, ...) would reach the sources after them in a batch; the program's root, the one
# source of the shell's library that reaches the host's exports (a batch would take those
# references into every test program that links a neighbour of it); and those that define
# a name a batch neighbour of theirs also keeps to itself (a helper or a constant of the same
# name in an anonymous namespace).
set(KORVU_UNITY_APART
  app/frame/status/status_bar.cpp app/tests/frame/main_frame_events_capture_test.cpp
  bench/startup/startup_bench.cpp
  app/program_root.cpp
  app/tests/document_save_test.cpp app/tests/frame/main_frame_test.cpp
  base/records/opt_volatility_store.cpp base/tests/master_query_test.cpp
  base/tests/master_store_test.cpp base/tests/tag_value_reader_test.cpp
  base/tests/tag_value_test.cpp
  bench/grid_bench.cpp bench/key_suggestion_bench.cpp bench/login_bench.cpp
  bench/market_data_bench.cpp bench/master_bench.cpp bench/plugin_fanout_bench.cpp
  bench/positions_bench.cpp bench/quotix/quote_refresh_bench.cpp bench/trade_book_bench.cpp
  net/access/session_handlers.cpp net/access/session_handlers_data.cpp
  net/api_server/rtd_server.cpp net/api_server/tests/local_server_guard_test.cpp
  net/api_server/tests/rtd_server_test.cpp net/broadcast/broadcast_udp_feed.cpp
  net/transport/vrk_socket.cpp
  platform/tcp_pull_server.cpp
  plugins/plugin_dispatcher.cpp plugins/tests/plugin_host_test.cpp
  positions/manual_trades/import_line.cpp positions/manual_trades/manual_trade_profile.cpp
  positions/position_csv.cpp positions/tests/error_report_test.cpp
  positions/tests/reference_profiles_test.cpp
  quotix/excel/tests/uno_backend_test.cpp quotix/grid/watch_grid.cpp
  quotix/grid/watch_grid_commands.cpp quotix/grid/watch_grid_rows.cpp
  quotix/shell/plugin_messages.cpp quotix/shell/watch_data_hub.cpp
  quotix/tests/watch_data_hub_test.cpp quotix/tests/watch_format_set_test.cpp
  quotix/tests/watch_grid_commands_test.cpp quotix/tests/watch_grid_refresh_test.cpp
  quotix/tests/watch_grid_refresh_widget_test.cpp quotix/tests/watch_grid_rows_test.cpp
  quotix/tests/watch_grid_widget_test.cpp quotix/tests/watch_import_dialog_test.cpp
  quotix/tests/watch_key_controller_test.cpp quotix/tests/watch_key_entry_test.cpp
  settings/tests/broker_info_model_test.cpp settings/tests/shortcut_scheme_model_test.cpp
  tests/week/damaged_home_test.cpp
  tools/login_scenario.cpp
  trades/corporate_action_rules.cpp trades/delete_data_rules.cpp trades/local_trade_import_job.cpp
  trades/manual_trade_grid_commands.cpp trades/net_position_import.cpp
  trades/net_position_import_dialog.cpp trades/strategy_conversion.cpp
  trades/tests/corporate_action_sequence_test.cpp trades/tests/format_set_file_test.cpp
  trades/tests/local_trade_import_job_test.cpp trades/trade_book_rows.cpp
  trades/trade_cell_commit.cpp
  ui/grid/tests/field_choose_rules_test.cpp ui/grid/tests/field_choose_widget_test.cpp
  ui/login/login_dialog.cpp ui/login/login_dialog_rules.cpp ui/tests/window_targets_test.cpp
  ui/theme/visual_manager.cpp)

function(korvu_unity_all)
  if(NOT KORVU_UNITY)
    return()
  endif()
  _korvu_pch_targets(_all ${PROJECT_SOURCE_DIR})
  foreach(_target IN LISTS _all)
    get_target_property(_type ${_target} TYPE)
    if(NOT _type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(_sources ${_target} SOURCES)
    list(FILTER _sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH _sources _count)
    if(_count LESS 2)
      continue()
    endif()
    set_target_properties(${_target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KORVU_UNITY_BATCH})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC warns of a class whose member or base lives in an anonymous namespace (a test's
      # fixture under its TEST_F) when that namespace is in an included file; in a batch every
      # source is an included file, and the warning tells nothing of a fault.
      target_compile_options(${_target} PRIVATE -Wno-subobject-linkage)
    endif()
    get_target_property(_dir ${_target} SOURCE_DIR)
    foreach(_source IN LISTS _sources)
      if(NOT IS_ABSOLUTE ${_source})
        set(_source ${_dir}/${_source})
      endif()
      file(RELATIVE_PATH _relative ${PROJECT_SOURCE_DIR} ${_source})
      if(_relative IN_LIST KORVU_UNITY_APART)
        set_source_files_properties(${_source} TARGET_DIRECTORY ${_target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()
