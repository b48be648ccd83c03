# Drawing (SDL2 renderer, SDL_ttf text, SDL_image PNG) and the desktop window.
add_library(kuzo_platform_render STATIC
  ${CMAKE_CURRENT_LIST_DIR}/render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_textures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_canvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_pictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clipboard_sdl.cpp
  $<$<BOOL:${KUZO_WEB}>:${CMAKE_CURRENT_LIST_DIR}/browser_loop_web.cpp>)
target_include_directories(kuzo_platform_render PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kuzo_platform_render
  PUBLIC kuzo_engine
  PRIVATE SDL2::SDL2 SDL2_ttf::SDL2_ttf SDL2_image::SDL2_image)
