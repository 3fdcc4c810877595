# Fails when a layer includes a header of a layer above it, when the core includes a header
# of an operating system or a toolkit, or when a file outside age/'s sources includes
# libgcrypt's. Run as: cmake -DSOURCE_DIR=<root> -P CheckIncludeRules.cmake
#
#   text/               the floor: texts and bytes
#   platform/           the system behind small interfaces    (text)
#   common/             shared helpers                         (text, platform)
#   age/                the age file format over libgcrypt     (text, platform, common)
#   engine/             jobs, conversion, the name log         (text, platform, common, age)
#   intake/             command line, version name, verbs      (text, platform, common)
#   app/                the application shell                  (all of the above)
#   front ends          app/cli, app/qt + intake/qt, app/win32 + intake/win32: their own folders too
#
# The system's own headers belong to platform/posix, platform/win32 and the Windows front end;
# the toolkit's to the Qt front end; libgcrypt's (and libgpg-error's) to the .cpp files of age/,
# so that its headers, and everything above, stay free of it.
cmake_policy(SET CMP0057 NEW)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(layers text platform common age engine intake app)
set(allowed_text text)
set(allowed_platform text platform)
set(allowed_common text platform common)
set(allowed_age text platform common age)
set(allowed_engine text platform common age engine)
set(allowed_intake text platform common intake)
set(allowed_app text platform common age engine intake app)
set(allowed_cli ${allowed_app} cli)
set(allowed_qt ${allowed_app} qt)
set(allowed_win32 ${allowed_app} win32 platform_win32)
set(allowed_platform_win32 text platform platform_win32)
set(allowed_platform_posix text platform)

# The layer a header or source file belongs to, by its path below the root.
function(layer_of path result)
  if(path STREQUAL "text/text.h")
    set(layer text)
  elseif(path MATCHES "^platform/win32/")
    set(layer platform_win32)
  elseif(path MATCHES "^platform/posix/")
    set(layer platform_posix)
  elseif(path MATCHES "^platform/")
    set(layer platform)
  elseif(path MATCHES "^(app|intake)/qt/")
    set(layer qt)
  elseif(path MATCHES "^(app|intake)/win32/")
    set(layer win32)
  elseif(path MATCHES "^app/cli/")
    set(layer cli)
  elseif(path MATCHES "^(text|common|age|engine|intake|app)/")
    string(REGEX REPLACE "/.*" "" layer "${path}")
  else()
    set(layer outside)
  endif()
  set(${result} ${layer} PARENT_SCOPE)
endfunction()

set(crypto_headers "^(gcrypt|gpg-error|gpgrt)\\.h$")
set(system_headers "^(windows|winbase|winuser|shlobj|shellapi|unistd|fcntl|dirent|signal|pthread|dlfcn|termios|iconv|pcre2|ole2|oleauto)\\.h$|^(sys|X11|linux|asm)/|^Q[A-Za-z]*$|^q[a-z]*\\.h$|^ui_")

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/text/*.h
  ${SOURCE_DIR}/common/*.h ${SOURCE_DIR}/common/*.cpp
  ${SOURCE_DIR}/age/*.h ${SOURCE_DIR}/age/*.cpp
  ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp
  ${SOURCE_DIR}/engine/*.h ${SOURCE_DIR}/engine/*.cpp
  ${SOURCE_DIR}/intake/*.h ${SOURCE_DIR}/intake/*.cpp
  ${SOURCE_DIR}/app/*.h ${SOURCE_DIR}/app/*.cpp)

set(violations "")
foreach(source IN LISTS sources)
  layer_of("${source}" from)
  file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(included ${CMAKE_MATCH_1})
      if(NOT included MATCHES "/")
        continue()  # beside the file itself
      endif()
      layer_of("${included}" to)
      if(to STREQUAL "outside")
        continue()  # generated files, resources
      endif()
      if(NOT to IN_LIST "allowed_${from}")
        string(APPEND violations "  ${source} (${from}) includes ${included} (${to})\n")
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(included ${CMAKE_MATCH_1})
      if(included MATCHES "${crypto_headers}")
        if(NOT (from STREQUAL "age" AND source MATCHES "\\.cpp$"))
          string(APPEND violations "  ${source} (${from}) includes libgcrypt's <${included}> outside age/'s sources\n")
        endif()
        continue()
      endif()
      if(from MATCHES "^(platform_win32|platform_posix|win32|qt)$" OR source MATCHES "^app/win32/skin_kit/")
        continue()
      endif()
      if(included MATCHES "${system_headers}")
        string(APPEND violations "  ${source} (${from}) includes the system's or toolkit's <${included}>\n")
      endif()
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes against the layers:\n${violations}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files keep to the layers")
