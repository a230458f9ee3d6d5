# The Debian package: `cpack` (or the `package` target) in the build folder
# writes selvane_<version>_<arch>.deb. Its library dependencies come from
# dpkg-shlibdeps (dpkg-dev); the MIME database, the desktop menu, the icon
# cache and the manual page index are refreshed by the triggers of their
# Debian packages, so the package needs no scripts of its own.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME selvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Selvane)
set(CPACK_PACKAGE_CONTACT "Selvane maintainers <maintainers@selvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "editor of the image libraries of a role-playing game client")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The editor loads Qt's platform plugin at run time, which no linked library
# names.
if(SELVANE_BUILD_GUI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
endif()
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Selvane shows and edits the sprite libraries of the game client: palette
libraries (.wil/.wis with their .wix index, read only), compressed libraries
(.wzl/.wzx), Data packages (.Data) and new packages (.pak), protected
packages included. Images are imported, exported, replaced, deleted,
re-placed and trimmed; libraries are created and converted between kinds.
.
The package holds the editor (selvane) and the command-line tool
(selvane-cli), with a desktop entry, MIME types for the library files,
manual pages and bash completion.")
include(CPack)
