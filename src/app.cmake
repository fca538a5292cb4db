# The executable `tovrin-zaza`: src/main.cpp, the start-up library, and two sources generated
# at build time and never committed:
#   - the embedded front end: the front end is built (npm run build, into this build tree so
#     that several build trees do not race on frontend/dist) and every file of its output
#     is compressed with Brotli into a perfect-hash table (asset_table_gen);
#   - the window icon's RGBA bytes, decoded from icons/32x32.png (icon_rgba_gen).
find_program(TZ_NPM npm REQUIRED)

set(TZ_FRONTEND_DIR ${PROJECT_SOURCE_DIR}/frontend)
set(TZ_FRONTEND_DIST ${CMAKE_BINARY_DIR}/frontend-dist)
set(TZ_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(TZ_FRONTEND_STAMP ${TZ_GENERATED_DIR}/frontend-dist.stamp)
# The generators write into this folder but do not create it (Ninja happens to, Makefiles do
# not).
file(MAKE_DIRECTORY ${TZ_GENERATED_DIR})

file(GLOB_RECURSE TZ_FRONTEND_SOURCES CONFIGURE_DEPENDS
     ${TZ_FRONTEND_DIR}/src/* ${TZ_FRONTEND_DIR}/public/*)
list(APPEND TZ_FRONTEND_SOURCES
     ${TZ_FRONTEND_DIR}/index.html ${TZ_FRONTEND_DIR}/package.json ${TZ_FRONTEND_DIR}/package-lock.json
     ${TZ_FRONTEND_DIR}/vite.config.ts ${TZ_FRONTEND_DIR}/tsconfig.json)
# Tests are not part of the page.
list(FILTER TZ_FRONTEND_SOURCES EXCLUDE REGEX "\\.test\\.(ts|tsx)$")

add_custom_command(
  OUTPUT ${TZ_FRONTEND_STAMP}
  COMMAND ${TZ_NPM} run build -- --outDir ${TZ_FRONTEND_DIST} --emptyOutDir
  COMMAND ${CMAKE_COMMAND} -E touch ${TZ_FRONTEND_STAMP}
  WORKING_DIRECTORY ${TZ_FRONTEND_DIR}
  DEPENDS ${TZ_FRONTEND_SOURCES}
  COMMENT "Building the front end"
  VERBATIM)

add_custom_command(
  OUTPUT ${TZ_GENERATED_DIR}/embedded_assets.cpp
  COMMAND asset_table_gen ${TZ_FRONTEND_DIST} ${TZ_GENERATED_DIR}/embedded_assets.cpp
          tovrin_zaza_lib::kEmbeddedAssets app/app_context.h
  DEPENDS ${TZ_FRONTEND_STAMP} asset_table_gen
  COMMENT "Embedding the front end"
  VERBATIM)

add_custom_command(
  OUTPUT ${TZ_GENERATED_DIR}/window_icon.cpp
  COMMAND icon_rgba_gen ${PROJECT_SOURCE_DIR}/icons/32x32.png 32 ${TZ_GENERATED_DIR}/window_icon.cpp
          tovrin_zaza_lib::kWindowIconRgba app/app_context.h
  DEPENDS ${PROJECT_SOURCE_DIR}/icons/32x32.png icon_rgba_gen
  COMMENT "Embedding the window icon"
  VERBATIM)

# The window icon's source alone, so that a build can make just this generated step.
add_custom_target(tz_window_icon DEPENDS ${TZ_GENERATED_DIR}/window_icon.cpp)

add_executable(tovrin-zaza ${CMAKE_CURRENT_LIST_DIR}/main.cpp
               ${TZ_GENERATED_DIR}/embedded_assets.cpp ${TZ_GENERATED_DIR}/window_icon.cpp)
target_link_libraries(tovrin-zaza PRIVATE tz_startup)
add_dependencies(tovrin-zaza tz_window_icon)
# Put the executable at the top of the build tree: build/tovrin-zaza.
set_target_properties(tovrin-zaza PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
