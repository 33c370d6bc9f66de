# The German user interface: res/i18n/orbelin_de.ts compiled to orbelin_de.qm and embedded in the
# user-interface library under :/i18n, where the tray program's entry loads the translation that
# matches the user's locale. English needs no file: it is the source text.
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)
# The texts live in the dialogs (ui/) and in the tray program (app/).
file(GLOB_RECURSE orbelin_tr_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*.cpp
  ${CMAKE_SOURCE_DIR}/ui/*.h ${CMAKE_SOURCE_DIR}/app/*.cpp ${CMAKE_SOURCE_DIR}/app/*.h)
qt_add_translations(orbelin_ui
  TS_FILES ${CMAKE_SOURCE_DIR}/res/i18n/orbelin_de.ts
  SOURCES ${orbelin_tr_sources}
  RESOURCE_PREFIX /i18n
  LUPDATE_OPTIONS -no-obsolete -locations none)
