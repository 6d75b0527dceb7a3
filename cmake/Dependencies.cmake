# Every library comes from a Debian package that scripts/setup installs.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)

# Asio standalone is header-only.
add_library(orv_asio INTERFACE)
target_compile_definitions(orv_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(orv_asio INTERFACE Threads::Threads)

pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
# PNG: the pointer image (the fuzz build decodes peers' images too).
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
# Also in the fuzz build, whose video target decodes with it.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale)

if(NOT ORV_FUZZ)
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Qml Quick QuickControls2 Test)
  pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET
    x11 xext xrandr xfixes xdamage xtst xi xscrnsaver)
  pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
  pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)  # tests play and record their own sound
  pkg_check_modules(AVAHI REQUIRED IMPORTED_TARGET avahi-client)
  pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
  # The VA-API device's decode profiles (FFmpeg opens the device, libva lists what it offers).
  pkg_check_modules(LIBVA REQUIRED IMPORTED_TARGET libva)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
  # The views: upper-cased titles and dates in the chosen language.
  pkg_check_modules(ICU_I18N REQUIRED IMPORTED_TARGET icu-i18n)
  find_library(YUV_LIBRARY yuv REQUIRED)
  find_path(YUV_INCLUDE_DIR libyuv.h REQUIRED)
  add_library(orv_yuv INTERFACE)
  target_link_libraries(orv_yuv INTERFACE ${YUV_LIBRARY})
  target_include_directories(orv_yuv SYSTEM INTERFACE ${YUV_INCLUDE_DIR})
endif()
