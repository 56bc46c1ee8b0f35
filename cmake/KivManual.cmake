# The manual page kiv.1, made by help2man from the built tool's own help: the overview from
# `kiv --help`, and a section per command from `kiv COMMAND --help`, so the page says what the
# tool says. Installed under share/man/man1. Without help2man the page is not made.
find_program(KIV_HELP2MAN help2man)
if(NOT KIV_HELP2MAN)
  message(STATUS "help2man not found: the manual page kiv.1 is not made")
  return()
endif()
# The page is made by running the tool, which a cross build cannot do on the build machine.
if(CMAKE_CROSSCOMPILING)
  message(STATUS "cross build: the manual page kiv.1 is not made")
  return()
endif()
set(KIV_MANUAL ${PROJECT_BINARY_DIR}/man/kiv.1)
add_custom_command(OUTPUT ${KIV_MANUAL}
  COMMAND ${CMAKE_COMMAND} -DKIV=$<TARGET_FILE:kiv_tool> -DHELP2MAN=${KIV_HELP2MAN}
          -DVERSION=${PROJECT_VERSION} -DOUT=${KIV_MANUAL}
          -P ${PROJECT_SOURCE_DIR}/cmake/kiv_manual_page.cmake
  DEPENDS kiv_tool ${PROJECT_SOURCE_DIR}/cmake/kiv_manual_page.cmake
  COMMENT "Manual page kiv.1"
  VERBATIM)
add_custom_target(kiv_manual ALL DEPENDS ${KIV_MANUAL})
install(FILES ${KIV_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
