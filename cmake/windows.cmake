# Windows builds (mingw-w64 cross build, see mingw-w64-x86_64.cmake): every library static,
# so tj.exe runs without DLLs beside it.
set(ZLIB_USE_STATIC_LIBS ON)
# The resource compiler, for tj.exe's version resource (packaging.cmake).
enable_language(RC)
add_compile_definitions(CURL_STATICLIB XML_STATIC NGHTTP2_STATICLIB WIN32_LEAN_AND_MEAN NOMINMAX
                        _WIN32_WINNT=0x0601)

