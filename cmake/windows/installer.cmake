# The Windows installer, made with NSIS from the built program whenever it changes. Required, so
# that the installer and its round-trip test are never left out silently.
find_program(MAKENSIS makensis REQUIRED)
# Also for the tests, which install it.
set(CLEANER_INSTALLER "${CMAKE_BINARY_DIR}/sonavelt-library-cleaner-${PROJECT_VERSION}-setup.exe"
  CACHE INTERNAL "The Windows installer")
set(_script "${CMAKE_CURRENT_LIST_DIR}/installer.nsi")
add_custom_command(OUTPUT "${CLEANER_INSTALLER}"
  COMMAND ${MAKENSIS} -V2 -NOCD
    "-DVERSION=${PROJECT_VERSION}"
    "-DPROGRAM=$<TARGET_FILE:sonavelt-library-cleaner>"
    "-DCLI=$<TARGET_FILE:sonavelt-library-cleaner-cli>"
    "-DICON=${CLEANER_ICO}"
    "-DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE"
    "-DOUTFILE=${CLEANER_INSTALLER}"
    "${_script}"
  DEPENDS sonavelt-library-cleaner sonavelt-library-cleaner-cli "${_script}" "${CLEANER_ICO}" "${PROJECT_SOURCE_DIR}/LICENSE"
  VERBATIM)
add_custom_target(windows_installer ALL DEPENDS "${CLEANER_INSTALLER}")
