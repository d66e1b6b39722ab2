# GoogleTest built from Debian's sources (package googletest) for the target platform.
if(NOT TARGET GTest::gtest)
  set(CLEANER_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  # Its CMake files name the targets GTest::gtest and GTest::gtest_main.
  add_subdirectory(${CLEANER_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
set(GTest_FOUND TRUE)
set(GTEST_FOUND TRUE)
