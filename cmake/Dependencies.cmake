# Product libraries found on the system and linked into every object library.
find_library(OPUS_LIBRARY opus REQUIRED)
list(APPEND ENGINE_EXTRA_LIBS ${OPUS_LIBRARY})
# LZ4 compresses the transport's datagram payloads.
find_library(LZ4_LIBRARY lz4 REQUIRED)
list(APPEND ENGINE_EXTRA_LIBS ${LZ4_LIBRARY})
# Bullet simulates the physics worlds (platform/physics/bullet_bridge.h).
find_package(PkgConfig REQUIRED)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
list(APPEND ENGINE_EXTRA_LIBS PkgConfig::BULLET)
# zlib compresses the stored entries.
find_package(ZLIB REQUIRED)
list(APPEND ENGINE_EXTRA_LIBS ZLIB::ZLIB)
# libcurl carries the HTTP service's transfers.
find_package(CURL REQUIRED)
list(APPEND ENGINE_EXTRA_LIBS CURL::libcurl)
# libmicrohttpd serves the online service's loopback stand-in on 127.0.0.1.
find_library(MICROHTTPD_LIBRARY microhttpd REQUIRED)
list(APPEND ENGINE_EXTRA_LIBS ${MICROHTTPD_LIBRARY})
# libpng and libjpeg-turbo write frame captures as PNG and JPEG files.
find_package(PNG REQUIRED)
list(APPEND ENGINE_EXTRA_LIBS PNG::PNG)
find_package(JPEG REQUIRED)
list(APPEND ENGINE_EXTRA_LIBS JPEG::JPEG)
# protobuf's lite runtime carries the session recording's messages; their
# code is generated from net/session/recording.proto by protoc at build time.
find_package(Protobuf REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
protobuf_generate(TARGET net_obj LANGUAGE cpp
  PROTOS ${CMAKE_SOURCE_DIR}/net/session/recording.proto
  IMPORT_DIRS ${CMAKE_SOURCE_DIR}
  PROTOC_OUT_DIR ${CMAKE_BINARY_DIR}/generated)
list(APPEND ENGINE_EXTRA_LIBS protobuf::libprotobuf-lite)
# OpenAL Soft mixes and spatialises the audio events (its loopback device
# renders the mix into memory for headless runs and tests); libsndfile reads
# the sound files (WAV, FLAC, Ogg Vorbis) of the sound banks.
find_library(OPENAL_LIBRARY openal REQUIRED)
list(APPEND ENGINE_EXTRA_LIBS ${OPENAL_LIBRARY})
find_library(SNDFILE_LIBRARY sndfile REQUIRED)
list(APPEND ENGINE_EXTRA_LIBS ${SNDFILE_LIBRARY})
# FFmpeg's libraries demux and decode the compressed videos of the video
# decoder (platform/video/), convert their pictures and resample their sound.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libswresample libavutil)
list(APPEND ENGINE_EXTRA_LIBS PkgConfig::FFMPEG)
# Lua 5.4 is the script VM's language.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
list(APPEND ENGINE_EXTRA_LIBS PkgConfig::LUA)
# SDL2 reads the system's keyboard, mouse, joysticks and game controllers
# (platform/input/system_input.h).
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
list(APPEND ENGINE_PLATFORM_LIBS PkgConfig::SDL2)
# FreeType rasterises and HarfBuzz shapes the UI's text
# (platform/uimovie/ui_font.h).
pkg_check_modules(UIFONT REQUIRED IMPORTED_TARGET freetype2 harfbuzz)
list(APPEND ENGINE_PLATFORM_LIBS PkgConfig::UIFONT)
# Vulkan draws the frames (platform/render/vulkan/); the loader finds the
# driver at run time, and a machine without one records as before.
find_package(Vulkan REQUIRED)
list(APPEND ENGINE_EXTRA_LIBS Vulkan::Vulkan)
