# The room-service client layer: the interface, the in-process hub and the WebSocket client.
# Included by src/platform/CMakeLists.txt.
add_library(kuzo_platform_rooms STATIC
  ${CMAKE_CURRENT_LIST_DIR}/room_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/room_hub.cpp)
target_include_directories(kuzo_platform_rooms PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kuzo_platform_rooms PUBLIC Threads::Threads kuzo_common)

# In the browser: the same client over the browser's WebSocket, which also owns TLS.
if(KUZO_WEB)
  add_library(kuzo_platform_rooms_ws STATIC
    ${CMAKE_CURRENT_LIST_DIR}/room_address_web.cpp
    ${CMAKE_CURRENT_LIST_DIR}/room_frames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/room_client_requests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/room_client_web.cpp)
  target_link_libraries(kuzo_platform_rooms_ws PUBLIC kuzo_platform_rooms
                        PRIVATE nlohmann_json::nlohmann_json kuzo_common)
  target_link_options(kuzo_platform_rooms_ws PUBLIC -lwebsocket.js)
  return()
endif()

# The WebSocket client (ws:// and wss://): its address (Boost.URL), its frames (JSON), its
# TLS trust (OpenSSL) and its transport, Beast kept to that last translation unit.
add_library(kuzo_platform_rooms_ws STATIC
  ${CMAKE_CURRENT_LIST_DIR}/room_address.cpp
  ${CMAKE_CURRENT_LIST_DIR}/room_frames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/room_tls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/room_client_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/room_client_ws.cpp)
target_link_libraries(kuzo_platform_rooms_ws PUBLIC kuzo_platform_rooms
                      PRIVATE Boost::system Boost::url OpenSSL::SSL OpenSSL::Crypto
                              nlohmann_json::nlohmann_json kuzo_common)
