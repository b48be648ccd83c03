# The sign-in: OpenID Connect providers through the system browser and a loopback redirect.
add_library(kuzo_platform_sign_in STATIC
  ${CMAKE_CURRENT_LIST_DIR}/oidc_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign_in_oidc.cpp)
target_include_directories(kuzo_platform_sign_in PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kuzo_platform_sign_in PUBLIC kuzo_id_token kuzo_platform_store
  PRIVATE CURL::libcurl OpenSSL::Crypto nlohmann_json::nlohmann_json Threads::Threads)
