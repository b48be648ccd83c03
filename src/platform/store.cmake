# The settings store, the diagnostic log and the random source: the engine services that
# need no window, network or engine objects (zlib gives the store file its checksum; the log writes through spdlog).
# In the browser the file lives in IndexedDB (settings_file_web.cpp).
if(KUZO_WEB)
  set(kuzo_settings_file ${CMAKE_CURRENT_LIST_DIR}/settings_file_web.cpp)
  set(kuzo_settings_file_links -lidbfs.js)
else()
  set(kuzo_settings_file ${CMAKE_CURRENT_LIST_DIR}/settings_file.cpp)
  set(kuzo_settings_file_links)
endif()
add_library(kuzo_platform_store STATIC
  ${CMAKE_CURRENT_LIST_DIR}/settings_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_file_names.cpp
  ${kuzo_settings_file}
  ${CMAKE_CURRENT_LIST_DIR}/log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/random_source.cpp)
target_include_directories(kuzo_platform_store PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kuzo_platform_store PUBLIC kuzo_common PRIVATE ZLIB::ZLIB spdlog::spdlog)
target_link_options(kuzo_platform_store PUBLIC ${kuzo_settings_file_links})
