# cmake --install BUILD --prefix P lays out one installation folder, P/lib/framotix/, with the two
# programs, framotix-cli, readme.txt and demo/ (the 31 demonstration pictures), links the
# programs into P/bin (Uninstall as framotix-uninstall), and records the folder in the settings
# store of the user who installs, where Uninstall finds it. A staged install (DESTDIR set, for
# packaging) records nothing: the package's own scripts know the final place.
set(FRAMOTIX_INSTALL_DIR lib/framotix)

install(TARGETS framotix framotix-cli Uninstall RUNTIME DESTINATION ${FRAMOTIX_INSTALL_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/readme.txt DESTINATION ${FRAMOTIX_INSTALL_DIR})
# The program's icon, in the hicolor theme where every desktop looks for application icons.
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/framotix.svg DESTINATION share/icons/hicolor/scalable/apps)

# Exactly the pictures that Uninstall deletes: the number picks the extension.
set(framotix_demo_extensions .gif .bmp .TGA .pcx)
set(framotix_demo_pictures)
foreach(number RANGE 30)
  math(EXPR kind "${number} % 4")
  list(GET framotix_demo_extensions ${kind} extension)
  string(LENGTH "${number}" digits)
  math(EXPR zeros "4 - ${digits}")
  string(REPEAT 0 ${zeros} padding)
  list(APPEND framotix_demo_pictures ${CMAKE_SOURCE_DIR}/resources/demo/demo${padding}${number}${extension})
endforeach()
install(FILES ${framotix_demo_pictures} DESTINATION ${FRAMOTIX_INSTALL_DIR}/demo)

# Relative links, made in the build folder and installed as links, so that the prefix can move.
set(framotix_links ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${framotix_links})
foreach(link IN ITEMS framotix:framotix framotix-cli:framotix-cli framotix-uninstall:Uninstall)
  string(REPLACE ":" ";" pair ${link})
  list(GET pair 0 name)
  list(GET pair 1 target)
  file(CREATE_LINK ../${FRAMOTIX_INSTALL_DIR}/${target} ${framotix_links}/${name} SYMBOLIC)
  install(FILES ${framotix_links}/${name} DESTINATION bin)
endforeach()

install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    get_filename_component(folder \"\${CMAKE_INSTALL_PREFIX}/${FRAMOTIX_INSTALL_DIR}\" ABSOLUTE)
    message(STATUS \"Recording the installation folder: \${folder}/\")
    execute_process(COMMAND \"$<TARGET_FILE:framotix-record-installation>\" \"\${folder}/\" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"Could not record the installation folder\")
    endif()
  endif()
")
