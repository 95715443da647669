# The Debian package, built by CPack from what `cmake --install` puts in place
# (scripts/package makes it from an optimised build installed in /usr).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quovaline)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quovaline developers <quovaline@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop fax program for fax modems")
set(CPACK_PACKAGE_DESCRIPTION "Quovaline sends and receives faxes through a Class 1, 2 or 2.0 fax modem, \
keeps the outgoing and received faxes in two lists, draws cover pages and prints to fax from any \
program through its CUPS printer named Quovaline.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Run-time helpers the libraries do not name: Ghostscript draws PostScript,
# the symbol and Arial-metric fonts are those the cover templates name, CUPS
# runs the printer.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ghostscript, fonts-wine, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups, cups-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/cmake/debian/postinst ${CMAKE_SOURCE_DIR}/cmake/debian/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
