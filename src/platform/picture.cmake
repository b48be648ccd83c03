# Decoding downloaded pictures (SDL_image, no video driver needed).
add_library(kuzo_platform_picture STATIC ${CMAKE_CURRENT_LIST_DIR}/picture_decode.cpp
            ${CMAKE_CURRENT_LIST_DIR}/picture_header.cpp)
target_include_directories(kuzo_platform_picture PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kuzo_platform_picture PUBLIC kuzo_engine
                      PRIVATE SDL2::SDL2 SDL2_image::SDL2_image)
