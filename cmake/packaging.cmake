# The Debian package, made by CPack from the install rules alone.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sonavelt-library-cleaner)
set(CPACK_PACKAGE_VENDOR "The Sonavelt Library Cleaner developers")
set(CPACK_PACKAGE_CONTACT "The Sonavelt Library Cleaner developers <cleaner@sonavelt.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "find and remove orphaned entries in the music library database")
set(CPACK_PACKAGE_DESCRIPTION [=[
Sonavelt Library Cleaner opens the database of the Sonavelt music library
application, an SQLite file or a MySQL or MariaDB server, and lists for every
library the entries whose track no longer exists. On request it removes exactly
those entries in one transaction, after a confirmation and a backup. Tracks,
libraries and music files are never changed.]=])
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time only: the MySQL client and the toolkit's own translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libmariadb3, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
