# THIRD-PARTY-NOTICES.txt for the Windows zip: the licence of every library linked statically
# into tj.exe, with the version that was linked, as those licences ask. The versions are read
# from the headers tj.exe is compiled against, the licence texts from where the libraries came
# from:
#   - libcurl, expat, nghttp2 and the JSON library (headers only, compiled into tj.exe): the
#     prefix of scripts/build-windows-deps (TJ_WINDOWS_DEPS), which
#     keeps each source package's licence and the Debian source versions it was built from;
#     with vcpkg, the ports' share/<port>/copyright;
#   - zlib and, for the mingw-w64 build, its runtime (C runtime, winpthreads): Debian's copyright
#     files of the mingw-w64 packages.
# A licence that cannot be found stops the configuration: the zip must not go out without it.

# The text of the first of `candidates` that exists, in `out`; `what` names it in the error.
function(tj_notice_text out what)
  foreach(candidate ${ARGN})
    if(EXISTS ${candidate})
      file(READ ${candidate} text)
      set(${out} "${text}" PARENT_SCOPE)
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                                                  ${candidate})
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "No licence text for ${what} (looked for: ${ARGN}); the Windows zip must "
                      "carry it. Rebuild the libraries with scripts/build-windows-deps.")
endfunction()

# The first match of `regex`'s group 1 in the first of the headers that exists.
function(tj_notice_version out what regex)
  foreach(header ${ARGN})
    if(EXISTS ${header})
      file(STRINGS ${header} lines REGEX "${regex}")
      set(found "")
      foreach(line ${lines})
        if(line MATCHES "${regex}")
          list(APPEND found ${CMAKE_MATCH_1})
        endif()
      endforeach()
      if(found)
        list(JOIN found . version)
        set(${out} ${version} PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  message(FATAL_ERROR "No version of ${what} found in ${ARGN}")
endfunction()

# The Debian source package version ("curl_7.88.1-10+deb12u15.dsc" in the prefix's SOURCES).
function(tj_notice_debian_source out package)
  set(${out} "" PARENT_SCOPE)
  if(EXISTS ${TJ_WINDOWS_DEPS}/SOURCES)
    file(STRINGS ${TJ_WINDOWS_DEPS}/SOURCES sources)
    foreach(source ${sources})
      if(source MATCHES "${package}_([^/]+)\\.dsc$")
        set(${out} ", from Debian's source package ${package} ${CMAKE_MATCH_1}" PARENT_SCOPE)
      endif()
    endforeach()
  endif()
endfunction()

# The version of an installed Debian package, when this is a Debian machine.
function(tj_notice_debian_package out package)
  set(${out} "" PARENT_SCOPE)
  find_program(TJ_DPKG_QUERY dpkg-query)
  if(TJ_DPKG_QUERY)
    execute_process(COMMAND ${TJ_DPKG_QUERY} -W -f=\${Version} ${package}
                    OUTPUT_VARIABLE version RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0 AND version)
      set(${out} ", from Debian's package ${package} ${version}" PARENT_SCOPE)
    endif()
  endif()
endfunction()

function(tj_write_third_party_notices out)
  # Where the libraries and their licences are: the build-windows-deps prefix, vcpkg's
  # installed tree, the mingw-w64 sysroot (zlib).
  set(roots ${TJ_WINDOWS_DEPS})
  if(VCPKG_INSTALLED_DIR AND VCPKG_TARGET_TRIPLET)
    list(APPEND roots ${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET})
  endif()
  if(TJ_MINGW_TRIPLET)
    list(APPEND roots /usr/${TJ_MINGW_TRIPLET})
  endif()
  set(debian_docs /usr/share/doc)

  # name | header | version regex | licence files (relative to each root, or absolute)
  set(curl_header include/curl/curlver.h)
  set(curl_regex "^#define LIBCURL_VERSION \"([^\"]+)\"")
  set(curl_licences licenses/curl.txt share/curl/copyright)
  set(expat_header include/expat.h)
  set(expat_regex "^#define XML_M[A-Z]+_VERSION ([0-9]+)")
  set(expat_licences licenses/expat.txt share/expat/copyright)
  set(nghttp2_header include/nghttp2/nghttp2ver.h)
  set(nghttp2_regex "^#define NGHTTP2_VERSION \"([^\"]+)\"")
  set(nghttp2_licences licenses/nghttp2.txt share/nghttp2/copyright)
  set(zlib_header include/zlib.h)
  set(zlib_regex "^#define ZLIB_VERSION \"([^\"]+)\"")
  set(zlib_licences share/zlib/copyright ${debian_docs}/libz-mingw-w64-dev/copyright)
  set(json_header include/nlohmann/detail/abi_macros.hpp)
  set(json_regex "^#define NLOHMANN_JSON_VERSION_[A-Z]+ ([0-9]+)")
  set(json_licences licenses/nlohmann-json.txt share/nlohmann-json/copyright)

  set(titles "libcurl" "expat" "nghttp2" "zlib" "JSON for Modern C++")
  set(notices "tj.exe contains the libraries below, linked into it. Their licences ask that \
these notices go with it.\n")
  foreach(name curl expat nghttp2 zlib json)
    list(POP_FRONT titles title)
    set(headers "")
    set(licences "")
    foreach(root ${roots})
      list(APPEND headers ${root}/${${name}_header})
    endforeach()
    foreach(licence ${${name}_licences})
      if(IS_ABSOLUTE ${licence})
        list(APPEND licences ${licence})
      else()
        foreach(root ${roots})
          list(APPEND licences ${root}/${licence})
        endforeach()
      endif()
    endforeach()
    tj_notice_version(version ${title} "${${name}_regex}" ${headers})
    tj_notice_debian_source(source ${name})
    if(name STREQUAL "json")
      tj_notice_debian_source(source nlohmann-json3)
    endif()
    if(name STREQUAL "zlib")
      tj_notice_debian_package(source libz-mingw-w64-dev)
    endif()
    tj_notice_text(text ${title} ${licences})
    string(APPEND notices "\n${title} ${version}${source}\n"
           "--------------------------------------------------------------------------------\n"
           "${text}")
  endforeach()

  if(TJ_MINGW_TRIPLET)
    # The GCC runtime (libstdc++, libgcc) is under the GPL with the GCC Runtime Library
    # Exception, which asks for no notice; the mingw-w64 runtime's licences do.
    tj_notice_text(text "the mingw-w64 runtime" ${debian_docs}/mingw-w64-x86-64-dev/copyright)
    tj_notice_debian_package(source mingw-w64-x86-64-dev)
    string(APPEND notices "\nmingw-w64 runtime (C runtime start-up code, winpthreads)${source}\n"
           "--------------------------------------------------------------------------------\n"
           "${text}")
  endif()

  # Windows line ends, for Notepad of every Windows version.
  string(REPLACE "\r\n" "\n" notices "${notices}")
  string(REPLACE "\n" "\r\n" notices "${notices}")
  file(WRITE ${out} "${notices}")
endfunction()
