# cmake -DLIST=shipped-files.txt -DZIP=out.zip -DSTAGE=folder -DFOLDER=name -P portable_zip.cmake
# Puts every "file|name" of LIST under STAGE/FOLDER and packs that folder into ZIP.
file(REMOVE_RECURSE "${STAGE}")
file(STRINGS "${LIST}" _entries)
foreach(_entry IN LISTS _entries)
  string(REPLACE "|" ";" _parts "${_entry}")
  list(GET _parts 0 _file)
  list(GET _parts 1 _name)
  get_filename_component(_folder "${STAGE}/${FOLDER}/${_name}" DIRECTORY)
  file(MAKE_DIRECTORY "${_folder}")
  file(COPY_FILE "${_file}" "${STAGE}/${FOLDER}/${_name}")
endforeach()
file(REMOVE "${ZIP}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${ZIP}" --format=zip "${FOLDER}"
  WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "Could not make ${ZIP}")
endif()
