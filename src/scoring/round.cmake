# The round's end: its pure rules (payload decoding, words, transfer, records) and the
# score screen's controllers with their layouts.
add_library(kuzo_scoring_round_rules STATIC
  ${CMAKE_CURRENT_LIST_DIR}/round_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_rules.cpp)
target_include_directories(kuzo_scoring_round_rules PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kuzo_scoring_round_rules PUBLIC kuzo_common)
