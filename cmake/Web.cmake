# The client for the browser (the "web" preset, through scripts/build-web).
#
# SDL2, SDL2_ttf, SDL2_image and zlib come from build-web/prefix, built for WebAssembly by
# scripts/build-web. The header-only libraries are the system's own headers, seen through a
# directory that holds only them, so that no other header of the build machine is found
# before emscripten's. What needs Boost, libcurl or OpenSSL natively has a browser
# implementation behind the same interface (src/platform/*_web.cpp), chosen by KUZO_WEB.
find_package(SDL2 REQUIRED CONFIG)
find_package(SDL2_ttf REQUIRED CONFIG)
# SDL2_image's package file asks for libjpeg and libpng whenever PNG and JPEG are on, even
# when, as built here, its own stb decoder reads them: empty stand-ins satisfy it.
add_library(JPEG::JPEG INTERFACE IMPORTED)
add_library(PNG::PNG INTERFACE IMPORTED)
find_package(SDL2_image REQUIRED CONFIG)
find_package(ZLIB REQUIRED)
# Built static only, the libraries name their targets "-static"; the code links the plain names.
foreach(library SDL2_ttf SDL2_image)
  if(NOT TARGET ${library}::${library})
    add_library(${library}::${library} INTERFACE IMPORTED)
    target_link_libraries(${library}::${library} INTERFACE ${library}::${library}-static)
  endif()
endforeach()
find_package(Threads REQUIRED)
message(STATUS "web: SDL2 ${SDL2_VERSION}, SDL2_ttf, SDL2_image and zlib from ${CMAKE_PREFIX_PATH}")

set(KUZO_WEB_HEADERS ${CMAKE_BINARY_DIR}/system-headers)
foreach(library CLI nlohmann spdlog fmt toml++)
  if(NOT EXISTS /usr/include/${library})
    message(FATAL_ERROR "web: /usr/include/${library} is missing (scripts/install-deps)")
  endif()
  file(MAKE_DIRECTORY ${KUZO_WEB_HEADERS})
  file(CREATE_LINK /usr/include/${library} ${KUZO_WEB_HEADERS}/${library} SYMBOLIC)
endforeach()

function(kuzo_header_only name)
  add_library(${name} INTERFACE IMPORTED)
  target_include_directories(${name} SYSTEM INTERFACE ${KUZO_WEB_HEADERS})
  target_compile_definitions(${name} INTERFACE ${ARGN})
endfunction()
kuzo_header_only(CLI11::CLI11)
kuzo_header_only(nlohmann_json::nlohmann_json)
kuzo_header_only(PkgConfig::TOMLPP)
# spdlog without its compiled library, over fmt without its own.
kuzo_header_only(spdlog::spdlog SPDLOG_FMT_EXTERNAL FMT_HEADER_ONLY)

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-deprecated-experimental-coroutine
                    -Wno-missing-field-initializers)
# emscripten 3.1.6's libc++ 13 lacks <coroutine> and std::bit_cast (cmake/web-compat).
include_directories(BEFORE SYSTEM ${PROJECT_SOURCE_DIR}/cmake/web-compat)
add_compile_options("SHELL:-include ${PROJECT_SOURCE_DIR}/cmake/web-compat/kuzo_compat.h")
# The settings file and the room frames are outside input read by code that throws on bad
# text (toml++, nlohmann); emscripten's default would abort the page instead of catching.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
