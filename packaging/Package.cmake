# The Debian binary package, built by CPack's DEB generator from the install
# rules: configure with the package preset (prefix /usr, Debian's build
# flags), then `cpack`. `make package` does both.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vrxmtrk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vrxmtrk maintainers <vrxmtrk-maintainers@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "memory tracker of a database engine instance")
# The extended description; CPack indents it and marks its empty lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "vrxmtrk shows where the memory of a running engine instance goes: the
instance's memory pools, each database's, each application's grouped by
database, and the private memory sections, with their current sizes,
maximums or high-water marks, once or every few seconds.

vrxmemstat reports the same memory for scripts and tools, as JSON, CSV, a
Prometheus exposition or endpoint, or an HTML page with a treemap.

The package carries the project's stand-in for the engine's libraries and
a demo instance, on which both commands run as installed.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The libraries' and programs' real dependencies, as dpkg-shlibdeps finds
# them; the engine's libraries are the package's own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${VRX_FULL_PRIVATE_LIBDIR})
# The completion scripts are loaded by bash-completion; the commands run without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
# Its textfile collector reads what the vrxmemstat-textfile timers write.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS prometheus-node-exporter)
# The maintainer scripts make the services' account and take it away again
# (adduser), and remove what the engine wrote into the installed demo
# instance; the purge takes the account's ACL entry back with setfacl (acl).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, acl")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${VRX_PACKAGE_CONTROL_FILES})
include(CPack)
