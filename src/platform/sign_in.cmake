# The sign-in: OpenID Connect providers through the system browser and a loopback redirect;
# in the browser, the page itself goes to the provider and back (sign_in_web.cpp).
if(KUZO_WEB)
  add_library(kuzo_platform_sign_in STATIC
    ${CMAKE_CURRENT_LIST_DIR}/oidc_flow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sign_in_return.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sign_in_web.cpp)
  target_include_directories(kuzo_platform_sign_in PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kuzo_platform_sign_in PUBLIC kuzo_id_token kuzo_platform_store
    kuzo_platform_web PRIVATE nlohmann_json::nlohmann_json)
  return()
endif()
add_library(kuzo_platform_sign_in STATIC
  ${CMAKE_CURRENT_LIST_DIR}/oidc_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign_in_return.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign_in_oidc.cpp)
target_include_directories(kuzo_platform_sign_in PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kuzo_platform_sign_in PUBLIC kuzo_id_token kuzo_platform_store
  PRIVATE CURL::libcurl OpenSSL::Crypto nlohmann_json::nlohmann_json Threads::Threads)
