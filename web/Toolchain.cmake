# Debian's Emscripten with its cache in the build folder: the packaged cache is read-only (and frozen), so
# the build gets a tree of links to it that it may lock and write beside.
set(VORREL_EMSCRIPTEN_ROOT "/usr/share/emscripten" CACHE PATH "Emscripten as packaged")
set(cache "$ENV{EM_CACHE}")
if(cache AND NOT EXISTS "${cache}/sysroot")
  file(MAKE_DIRECTORY "${cache}")
  execute_process(COMMAND cp -rs "${VORREL_EMSCRIPTEN_ROOT}/cache/." "${cache}/" RESULT_VARIABLE copied)
  if(NOT copied EQUAL 0)
    message(FATAL_ERROR "Cannot link the Emscripten cache into ${cache}")
  endif()
  file(REMOVE "${cache}/cache.lock")
endif()
include("${VORREL_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")
