# The ad layer: the interface the game calls and our own placeholder implementation.
add_library(kuzo_platform_ads STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ads_local.cpp)
target_include_directories(kuzo_platform_ads PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kuzo_platform_ads PUBLIC kuzo_engine)
