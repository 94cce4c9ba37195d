# The Debian package: `make package` (cmake --build <build> --target package)
# builds <build>/nrw-report_<version>_<arch>.deb with CPack from the install
# rules (cmake/install.cmake) under /usr. Its dependencies are worked out by
# dpkg-shlibdeps from the Debian libraries the program, the platform library
# and the plug-in link (dpkg-dev; CPack also needs `file`).

execute_process(COMMAND dpkg --print-architecture
  OUTPUT_VARIABLE NRW_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT NRW_DEB_ARCH)
  set(NRW_DEB_ARCH amd64)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nrw-report)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "nrw")
set(CPACK_PACKAGE_CONTACT "nrw-report maintainers <nrw-report@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Vacation receipts of installments, printed from a payroll database")
set(CPACK_PACKAGE_DESCRIPTION
  "nrw-report prints the vacation-pay receipts of vacations paid in installments from a payroll database (SQLite) to PDF, PNG previews and a trace, through the report plug-in nzylORReciboFeriasParceladoGraf.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${NRW_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME nrw-report_${PROJECT_VERSION}_${NRW_DEB_ARCH}.deb)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
set(NRW_PACKAGE_FILE ${CMAKE_BINARY_DIR}/${CPACK_DEBIAN_FILE_NAME})
include(CPack)

# `make test` builds the package (the ctest test "package") before the
# tests of tests/install, which extract it.
if(NRW_BUILD_TESTS)
  add_test(NAME package COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target package)
  set_tests_properties(package PROPERTIES FIXTURES_SETUP nrw_package)
  if(TARGET test_install)
    target_compile_definitions(test_install PRIVATE
      NRW_PACKAGE_FILE="${NRW_PACKAGE_FILE}"
      NRW_CMAKE_COMMAND="${CMAKE_COMMAND}"
      NRW_PROJECT_VERSION="${PROJECT_VERSION}")
    # The discovered tests of test_install (test_install_TESTS, set by the
    # file gtest_discover_tests includes before this one) need the package.
    set(fixture_file ${CMAKE_BINARY_DIR}/test_install_fixture.cmake)
    file(WRITE ${fixture_file}
      "if(test_install_TESTS)\n"
      "  set_tests_properties(\${test_install_TESTS} PROPERTIES FIXTURES_REQUIRED nrw_package)\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${fixture_file})
  endif()
endif()
