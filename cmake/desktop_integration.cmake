# The program as a desktop application: one application id for the desktop entry, the icon, the
# AppStream metadata and the window, and the install rules that put them where desktops look.
include(GNUInstallDirs)

set(CLEANER_APP_ID "org.sonavelt.librarycleaner")
set(CLEANER_RELEASE_DATE "2026-12-16")
set(CLEANER_ICON_SIZES 16 24 32 48 64 128 256)

find_package(Qt6 REQUIRED COMPONENTS Core)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(_icon_source "${CMAKE_CURRENT_SOURCE_DIR}/desktop/icon.svg")
set(_icon_dir "${CMAKE_CURRENT_BINARY_DIR}/icons")
set(_icon_files)
foreach(_size IN LISTS CLEANER_ICON_SIZES)
  set(_png "${_icon_dir}/${_size}.png")
  add_custom_command(OUTPUT "${_png}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_icon_dir}"
    COMMAND ${RSVG_CONVERT} --width ${_size} --height ${_size} --output "${_png}" "${_icon_source}"
    DEPENDS "${_icon_source}" VERBATIM)
  list(APPEND _icon_files "${_png}")
  install(FILES "${_png}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps"
    RENAME "${CLEANER_APP_ID}.png")
endforeach()

# The window takes its icon from these sizes: the toolkit draws no SVG without an extra module.
qt_add_resources(sonavelt-library-cleaner window_icon PREFIX "/icons" BASE "${_icon_dir}"
  FILES ${_icon_files})
target_compile_definitions(sonavelt-library-cleaner PRIVATE CLEANER_APP_ID="${CLEANER_APP_ID}")

configure_file(desktop/desktop-entry.desktop.in "${CLEANER_APP_ID}.desktop" @ONLY)
configure_file(desktop/metainfo.xml.in "${CLEANER_APP_ID}.metainfo.xml" @ONLY)

install(TARGETS sonavelt-library-cleaner RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/${CLEANER_APP_ID}.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/${CLEANER_APP_ID}.metainfo.xml"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${_icon_source}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
  RENAME "${CLEANER_APP_ID}.svg")
# The window's manual page, compressed without a time stamp as the command line's is.
set(_page "${CMAKE_CURRENT_SOURCE_DIR}/desktop/sonavelt-library-cleaner.1")
set(_page_gz "${CMAKE_CURRENT_BINARY_DIR}/sonavelt-library-cleaner.1.gz")
add_custom_command(OUTPUT "${_page_gz}"
  COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh "${_page}" "${_page_gz}"
  DEPENDS "${_page}" VERBATIM)
add_custom_target(window_manual_page ALL DEPENDS "${_page_gz}")
install(FILES "${_page_gz}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
# Where Debian keeps a package's licence; the same place serves other systems.
install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/sonavelt-library-cleaner"
  RENAME copyright)
