# The Windows installer (NSIS) and the portable zip, made from one list of shipped files whenever
# one of them changes. makensis is required, so that the installer and its round-trip test are
# never left out silently.
find_program(MAKENSIS makensis REQUIRED)

# What both ship, as "file|path in the install folder" (forward slashes). One more file for
# both is one more line here.
set(_client "${CLEANER_MARIADB_CLIENT_DIR}")
file(GLOB _client_source "${_client}/mariadb-connector-c-*-source.tar.gz")
list(LENGTH _client_source _client_sources)
if(NOT _client_sources EQUAL 1)
  message(FATAL_ERROR "Expected one Connector/C source tarball in ${_client}")
endif()
get_filename_component(_client_source_name "${_client_source}" NAME)
set(CLEANER_SHIPPED_FILES
  "$<TARGET_FILE:sonavelt-library-cleaner>|sonavelt-library-cleaner.exe"
  "$<TARGET_FILE:sonavelt-library-cleaner-cli>|sonavelt-library-cleaner-cli.exe"
  "${PROJECT_SOURCE_DIR}/LICENSE|LICENSE.txt"
  "${_client}/libmariadb.dll|libmariadb.dll"
  "${_client}/NOTICE.txt|libmariadb/NOTICE.txt"
  "${_client}/COPYING.LIB|libmariadb/COPYING.LIB"
  "${_client}/zlib-LICENSE.txt|libmariadb/zlib-LICENSE.txt"
  "${_client}/debian-copyright.txt|libmariadb/debian-copyright.txt"
  "${_client_source}|libmariadb/${_client_source_name}"
)

# For the installer: the File lines of its Install section and the Delete lines of its
# Uninstall section, each file in its folder, folders removed only when empty.
set(_install "")
set(_uninstall "")
set(_folders "")
set(_dependencies "")
foreach(_entry IN LISTS CLEANER_SHIPPED_FILES)
  string(REPLACE "|" ";" _parts "${_entry}")
  list(GET _parts 0 _file)
  list(GET _parts 1 _name)
  string(REPLACE "/" "\\" _windows_name "${_name}")
  get_filename_component(_folder "${_name}" DIRECTORY)
  get_filename_component(_base "${_name}" NAME)
  string(REPLACE "/" "\\" _windows_folder "${_folder}")
  set(_out "$INSTDIR")
  if(_folder)
    set(_out "$INSTDIR\\${_windows_folder}")
  endif()
  string(APPEND _install "  SetOutPath \"${_out}\"\n  File \"/oname=${_base}\" \"${_file}\"\n")
  string(APPEND _uninstall "  Delete \"$INSTDIR\\${_windows_name}\"\n")
  if(_folder)
    list(APPEND _folders "${_windows_folder}")
  endif()
  list(APPEND _dependencies "${_file}")
endforeach()
list(REMOVE_DUPLICATES _folders)
foreach(_folder IN LISTS _folders)
  string(APPEND _uninstall "  RMDir \"$INSTDIR\\${_folder}\"\n")
endforeach()
set(_shipped_nsh "${CMAKE_BINARY_DIR}/shipped-files.nsh")
string(CONCAT _nsh "!macro INSTALL_SHIPPED_FILES\n${_install}  SetOutPath \"$INSTDIR\"\n!macroend\n"
  "!macro UNINSTALL_SHIPPED_FILES\n${_uninstall}!macroend\n")
file(GENERATE OUTPUT "${_shipped_nsh}" CONTENT "${_nsh}")
# For the zip: one "file|name" a line.
set(_shipped_list "${CMAKE_BINARY_DIR}/shipped-files.txt")
string(REPLACE ";" "\n" _shipped_lines "${CLEANER_SHIPPED_FILES}")
file(GENERATE OUTPUT "${_shipped_list}" CONTENT "${_shipped_lines}\n")

# Also for the tests, which install it.
set(CLEANER_INSTALLER "${CMAKE_BINARY_DIR}/sonavelt-library-cleaner-${PROJECT_VERSION}-setup.exe"
  CACHE INTERNAL "The Windows installer")
set(_script "${CMAKE_CURRENT_LIST_DIR}/installer.nsi")
add_custom_command(OUTPUT "${CLEANER_INSTALLER}"
  COMMAND ${MAKENSIS} -V2 -NOCD
    "-DVERSION=${PROJECT_VERSION}"
    "-DSHIPPED_FILES=${_shipped_nsh}"
    "-DICON=${CLEANER_ICO}"
    "-DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE"
    "-DOUTFILE=${CLEANER_INSTALLER}"
    "${_script}"
  DEPENDS sonavelt-library-cleaner sonavelt-library-cleaner-cli ${_dependencies} "${_shipped_nsh}" "${_script}" "${CLEANER_ICO}"
  VERBATIM)
add_custom_target(windows_installer ALL DEPENDS "${CLEANER_INSTALLER}")

# The portable form: the same files in one folder of a zip, for those who want no installer.
set(CLEANER_PORTABLE_ZIP "${CMAKE_BINARY_DIR}/sonavelt-library-cleaner-${PROJECT_VERSION}-portable.zip"
  CACHE INTERNAL "The portable zip")
add_custom_command(OUTPUT "${CLEANER_PORTABLE_ZIP}"
  COMMAND ${CMAKE_COMMAND} "-DLIST=${_shipped_list}" "-DZIP=${CLEANER_PORTABLE_ZIP}"
    "-DSTAGE=${CMAKE_BINARY_DIR}/portable" "-DFOLDER=Sonavelt Library Cleaner"
    -P "${CMAKE_CURRENT_LIST_DIR}/portable_zip.cmake"
  DEPENDS sonavelt-library-cleaner sonavelt-library-cleaner-cli ${_dependencies} "${_shipped_list}"
    "${CMAKE_CURRENT_LIST_DIR}/portable_zip.cmake"
  VERBATIM)
add_custom_target(windows_portable_zip ALL DEPENDS "${CLEANER_PORTABLE_ZIP}")
