# The round's end: its pure rules (payload decoding, words, transfer, records) and the
# score screen's controllers with their layouts.
add_library(kuzo_scoring_round_rules STATIC
  ${CMAKE_CURRENT_LIST_DIR}/round_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/round_verdict.cpp
  ${CMAKE_CURRENT_LIST_DIR}/round_reason.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/match_end_rules.cpp)
target_include_directories(kuzo_scoring_round_rules PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kuzo_scoring_round_rules PUBLIC kuzo_common kuzo_scoring_rules)

# The controllers and their layouts. They call the dictionary component and the backend
# component (kuzo_scoring_words, kuzo_account_client) and the ad layer.
add_library(kuzo_scoring_round STATIC
  ${CMAKE_CURRENT_LIST_DIR}/score_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/score_page_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/score_panels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/winner_pop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/round_ads.cpp)
target_include_directories(kuzo_scoring_round PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kuzo_scoring_round PUBLIC
  kuzo_scoring_round_rules kuzo_scoring_words kuzo_account_client kuzo_platform_ads
  kuzo_client_config kuzo_engine kuzo_look)
