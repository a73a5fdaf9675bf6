# Windows builds (mingw-w64 cross build, see mingw-w64-x86_64.cmake): every library static,
# so tj.exe runs without DLLs beside it.
set(ZLIB_USE_STATIC_LIBS ON)
# The resource compiler, for tj.exe's version resource (packaging.cmake).
enable_language(RC)
add_compile_definitions(CURL_STATICLIB XML_STATIC NGHTTP2_STATICLIB WIN32_LEAN_AND_MEAN NOMINMAX
                        _WIN32_WINNT=0x0601)

# Debian has no Windows build of the INI library: the settings use a reader of the same dialect.
add_library(tj_ini_windows STATIC ${PROJECT_SOURCE_DIR}/src/cli/windows/ini.cpp)
target_include_directories(tj_ini_windows PUBLIC ${PROJECT_SOURCE_DIR}/src/cli/windows)
# Its trimming comes from base/text.h.
target_link_libraries(tj_ini_windows PRIVATE tj_base)
add_library(PkgConfig::INIH INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::INIH PROPERTIES INTERFACE_LINK_LIBRARIES tj_ini_windows)
