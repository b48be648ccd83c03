# The native tests of the engine and the game's rules, compiled for WebAssembly and run under
# node through ctest (the web preset, KUZO_WEB_TESTS). They are the same sources as the native
# suites, so a fault that only a 32-bit size_t, emscripten's libc++ or its float printing
# shows fails here. What needs sockets, threads, SQL, a server or the native store file stays
# native only.
enable_testing()
include(GoogleTest)
find_package(GTest CONFIG)
if(NOT GTest_FOUND)
  message(FATAL_ERROR "web tests: no GoogleTest for emscripten in ${CMAKE_PREFIX_PATH} "
                      "(scripts/build-web --libs builds it)")
endif()

# kuzo_web_test(<name> [TEST_PREFIX <as natively>] SOURCES <tests/... files> LIBRARIES <libraries>)
function(kuzo_web_test name)
  cmake_parse_arguments(test "" "TEST_PREFIX" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${test_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${test_LIBRARIES} GTest::gtest_main)
  set_target_properties(${name} PROPERTIES SUFFIX ".js")
  # node, an exit status that is main's, and emscripten's in-memory file system for the
  # tests' temporary files. The module compiles synchronously: asynchronously, emscripten
  # 3.1.6 hands the .wasm file's path to fetch whenever fetch exists, which node has had
  # since release 18, and fetch refuses a path.
  # Linked at -O1: the objects are the page's own, compiled at -O3, and only binaryen's
  # whole-module optimisation after the link is lighter, which at -O3 takes some 40 s for
  # each test binary and at -O1 3 s.
  # The library functions our EM_JS code calls, as the page links them
  # (apps/kuzo/web_link_settings.txt; a file, so that no shell reads its "$").
  target_link_options(${name} PRIVATE -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1
                      -sEXIT_RUNTIME=1 -sWASM_ASYNC_COMPILATION=0 -O1
                      @${CMAKE_CURRENT_LIST_DIR}/node_link_settings.txt)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS
               ${CMAKE_CURRENT_LIST_DIR}/node_link_settings.txt)
  # Listed when ctest runs, not when the build does, so that a test binary that fails to
  # start under node shows as a failing test rather than a broken build.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       TEST_PREFIX "${test_TEST_PREFIX}")
endfunction()

kuzo_web_test(common_tests
  SOURCES tests/common/room_rules_test.cpp tests/common/utf8_test.cpp
          tests/common/backoff_test.cpp tests/common/settings_test.cpp
          tests/common/settings_command_line_test.cpp tests/common/text_test.cpp
  LIBRARIES kuzo_common kuzo_settings nlohmann_json::nlohmann_json)

kuzo_web_test(test_platform_engine
  SOURCES tests/platform_engine/tween_test.cpp tests/platform_engine/task_test.cpp
          tests/platform_engine/object_test.cpp tests/platform_engine/input_test.cpp
  LIBRARIES kuzo_engine)

kuzo_web_test(platform_store_tests TEST_PREFIX "platform_store."
  SOURCES tests/platform_store/settings_store_test.cpp tests/platform_store/random_source_test.cpp
  LIBRARIES kuzo_platform_store)

kuzo_web_test(platform_config_tests
  SOURCES tests/platform_config/client_config_test.cpp
  LIBRARIES kuzo_client_config)

# Downloaded pictures are outside input: their size checks and SDL_image's decoders as the
# page runs them. The test's data files are read from the source tree through node.
kuzo_web_test(platform_picture_tests TEST_PREFIX "platform_picture."
  SOURCES tests/platform_picture/picture_decode_test.cpp
  LIBRARIES kuzo_platform_picture SDL2::SDL2 SDL2_image::SDL2_image ZLIB::ZLIB)
target_compile_definitions(platform_picture_tests PRIVATE
  KUZO_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
target_link_options(platform_picture_tests PRIVATE -sNODERAWFS=1)

kuzo_web_test(scoring_rules_tests
  SOURCES tests/scoring/word_rules_test.cpp
  LIBRARIES kuzo_scoring_rules)

kuzo_web_test(scoring_round_rules_tests
  SOURCES tests/scoring_round/round_rules_test.cpp tests/scoring_round/record_rules_test.cpp
          tests/scoring_round/round_verdict_test.cpp tests/scoring_round/round_reason_test.cpp
          tests/scoring_round/match_end_rules_test.cpp
  LIBRARIES kuzo_scoring_round_rules)

kuzo_web_test(account_web_tests
  SOURCES tests/account/address_builders_test.cpp tests/account/response_readers_test.cpp
          tests/account/invitation_and_sync_test.cpp
  LIBRARIES kuzo_account_web)

kuzo_web_test(platform_rooms_tests
  SOURCES tests/platform_rooms/room_frames_test.cpp tests/platform_rooms/room_address_test.cpp
  LIBRARIES kuzo_platform_rooms_ws)

kuzo_web_test(test_table
  SOURCES tests/table/card_rules_test.cpp tests/table/hand_rules_test.cpp
          tests/table/table_test.cpp tests/table/controls_test.cpp tests/table/confirm_test.cpp
          tests/table/turn_cue_test.cpp
  LIBRARIES kuzo_table kuzo_match kuzo_frontend)

kuzo_web_test(test_match
  SOURCES tests/match/remote_call_decoder_test.cpp tests/match/status_lines_test.cpp
          tests/match/match_end_test.cpp
  LIBRARIES kuzo_match kuzo_frontend)

kuzo_web_test(frontend_tests
  SOURCES tests/frontend/level_rules_test.cpp tests/frontend/navigation_test.cpp
          tests/frontend/carousel_test.cpp tests/frontend/received_links_test.cpp
  LIBRARIES kuzo_frontend)

# The sign-in's pure steps as the page runs them: PKCE (its own SHA-256), the addresses, the
# record kept in the tab and the reading of the address the provider sends it back to.
kuzo_web_test(platform_sign_in_tests
  SOURCES tests/platform_sign_in/oidc_flow_test.cpp tests/platform_sign_in/sign_in_return_test.cpp
  LIBRARIES kuzo_platform_sign_in)
