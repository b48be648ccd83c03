# Sound: the clips the program synthesizes (no library), and their playing (SDL_mixer).
add_library(kuzo_platform_sound_synth STATIC ${CMAKE_CURRENT_LIST_DIR}/sound_synth.cpp)
target_include_directories(kuzo_platform_sound_synth PUBLIC ${PROJECT_SOURCE_DIR}/src)

if(KUZO_WEB)
  # In the browser SDL's own audio mixes the clips (no SDL_mixer).
  add_library(kuzo_platform_sound STATIC ${CMAKE_CURRENT_LIST_DIR}/sound_sdl_audio_web.cpp)
  target_include_directories(kuzo_platform_sound PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kuzo_platform_sound PUBLIC kuzo_engine kuzo_platform_sound_synth
                        PRIVATE SDL2::SDL2)
  return()
endif()
add_library(kuzo_platform_sound STATIC ${CMAKE_CURRENT_LIST_DIR}/sound_sdl.cpp)
target_include_directories(kuzo_platform_sound PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kuzo_platform_sound
  PUBLIC kuzo_engine kuzo_platform_sound_synth
  PRIVATE SDL2::SDL2 SDL2_mixer::SDL2_mixer)
