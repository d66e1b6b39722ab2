# The header-only Boost libraries through a folder that holds only boost/, so that no header of
# the host's C library reaches the Windows build.
if(NOT TARGET Boost::headers)
  set(CLEANER_BOOST_HEADERS /usr/include/boost CACHE PATH "Boost headers")
  set(folder ${CMAKE_BINARY_DIR}/boost-headers)
  file(MAKE_DIRECTORY ${folder})
  file(CREATE_LINK ${CLEANER_BOOST_HEADERS} ${folder}/boost SYMBOLIC)
  add_library(Boost::headers INTERFACE IMPORTED GLOBAL)
  set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${folder}
                                                  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${folder})
endif()
set(Boost_FOUND TRUE)
