# The browser build's libraries and link. AR_WEB_DEPS holds what scripts/web/build-libs.sh made
# for this variant (lib*.a and include/) and include/ of the header-only libraries.
set(AR_WEB_DEPS "" CACHE PATH "Libraries built for the browser (one variant)")
set(AR_WEB_HEADERS "" CACHE PATH "Header-only libraries (nlohmann, glm, stb) for the browser build")
option(AR_WEB_THREADS "Browser build with threads (needs a cross-origin isolated page)" ON)
if(NOT AR_WEB_DEPS OR NOT AR_WEB_HEADERS)
  message(FATAL_ERROR "the browser build needs -DAR_WEB_DEPS=... and -DAR_WEB_HEADERS=... (scripts/web/build.sh)")
endif()

# Exceptions are part of the engine's contract (a missing reference throws and is logged).
add_compile_options(-fexceptions -Wno-deprecated-experimental-coroutine)
add_link_options(-fexceptions)
if(AR_WEB_THREADS)
  add_compile_options(-pthread)
  add_link_options(-pthread)
endif()

function(ar_web_import name)
  add_library(${name} INTERFACE IMPORTED)
  set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${ARGN}")
endfunction()
ar_web_import(SDL2::SDL2 ${AR_WEB_DEPS}/include/SDL2)
target_link_libraries(SDL2::SDL2 INTERFACE ${AR_WEB_DEPS}/libSDL2.a)
ar_web_import(PkgConfig::BULLET ${AR_WEB_DEPS}/include/bullet)
target_link_libraries(PkgConfig::BULLET INTERFACE ${AR_WEB_DEPS}/libBullet.a)
ar_web_import(SQLite::SQLite3 ${AR_WEB_DEPS}/include)
target_link_libraries(SQLite::SQLite3 INTERFACE ${AR_WEB_DEPS}/libsqlite3.a)
ar_web_import(nlohmann_json::nlohmann_json ${AR_WEB_HEADERS})
ar_web_import(glm::glm ${AR_WEB_HEADERS})
add_library(Threads::Threads INTERFACE IMPORTED)
set(STB_INCLUDE_DIR ${AR_WEB_HEADERS}/stb)

# The page's program: WebGL 2 (OpenGL ES 3.0), the assets packed beside it under /assets, the
# saved data on IndexedDB, and the main loop giving the browser its turn each frame through
# asyncify (the desktop's loop stays as it is; the window's frame pacing yields).
# The browser build compiles each library as a few large units (emscripten's compile of the
# JSON and maths headers is what takes the time); files whose file-local names clash with a
# neighbour's are compiled on their own.
function(ar_web_unity)
  foreach(t ar_engine ar_sdk ar_toolkit ar_game ar_app)
    set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endforeach()
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

function(ar_web_executable target)
  set_target_properties(${target} PROPERTIES SUFFIX ".js")
  target_link_options(${target} PRIVATE
    -sUSE_SDL=0 -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=134217728
    -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=131072
    -sFORCE_FILESYSTEM=1 -lidbfs.js
    -sENVIRONMENT=web,worker --profiling-funcs
    "-sEXPORTED_RUNTIME_METHODS=['FS','IDBFS']"
    --js-library ${CMAKE_SOURCE_DIR}/src/engine/audio/audio_web.js
    --preload-file ${CMAKE_SOURCE_DIR}/assets@/assets
    --pre-js ${CMAKE_SOURCE_DIR}/src/engine/storage_web.js
    $<$<BOOL:${AR_WEB_THREADS}>:-sPTHREAD_POOL_SIZE=10>)
endfunction()
