# The web client: libcurl on a worker thread behind engine::WebClient; in the browser, its
# fetch.
if(KUZO_WEB)
  add_library(kuzo_platform_web STATIC
    ${CMAKE_CURRENT_LIST_DIR}/web_client.cpp
    ${CMAKE_CURRENT_LIST_DIR}/web_client_fetch_web.cpp)
  target_include_directories(kuzo_platform_web PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kuzo_platform_web PUBLIC kuzo_engine)
  target_link_options(kuzo_platform_web PUBLIC -sFETCH=1)
  return()
endif()
add_library(kuzo_platform_web STATIC
  ${CMAKE_CURRENT_LIST_DIR}/web_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/web_client_curl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link_resolve.cpp)
target_include_directories(kuzo_platform_web PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kuzo_platform_web PUBLIC kuzo_engine PRIVATE CURL::libcurl Threads::Threads)
