# The client for the browser (the "web" preset, through scripts/build-web).
#
# What stands today: scripts/build-web builds SDL2 and SDL2_ttf for WebAssembly from Debian's
# source packages into build-web/prefix, and they are found here. What does not yet: the
# engine layer's browser side (room client over the browser's WebSocket, web requests over
# fetch, settings over IndexedDB, the frame loop under emscripten_set_main_loop), and
# SDL2_image and SDL2_mixer built the same way. Until they exist the client cannot link, so
# the configuration stops here with that list rather than producing a page that does not
# play.
find_package(SDL2 REQUIRED CONFIG)
find_package(SDL2_ttf REQUIRED CONFIG)
message(STATUS "web: SDL2 ${SDL2_VERSION} and SDL2_ttf from ${CMAKE_PREFIX_PATH}")
message(FATAL_ERROR
  "web: the client cannot be built for the browser yet: the engine layer has no browser "
  "implementation of the room client (WebSocket), web requests (fetch), the settings store "
  "(IndexedDB) and the frame loop (emscripten_set_main_loop), and SDL2_image and SDL2_mixer "
  "are not built into build-web/prefix. scripts/build-web --libs builds what exists.")
