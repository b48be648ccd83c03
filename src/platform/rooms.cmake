# The room-service client layer: the interface, the in-process hub and the WebSocket client.
# Included by src/platform/CMakeLists.txt.
add_library(kuzo_platform_rooms STATIC
  ${CMAKE_CURRENT_LIST_DIR}/room_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/room_hub.cpp)
target_include_directories(kuzo_platform_rooms PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kuzo_platform_rooms PUBLIC Threads::Threads kuzo_common)

# The WebSocket client (ws:// and wss://): Beast and OpenSSL in one translation unit.
add_library(kuzo_platform_rooms_ws STATIC ${CMAKE_CURRENT_LIST_DIR}/room_client_ws.cpp)
target_link_libraries(kuzo_platform_rooms_ws PUBLIC kuzo_platform_rooms
                      PRIVATE Boost::system OpenSSL::SSL OpenSSL::Crypto
                              nlohmann_json::nlohmann_json kuzo_common)
