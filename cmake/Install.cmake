# cmake --install BUILD --prefix P lays out one installation folder, P/lib/framotix/, with the two
# programs, framotix-cli, readme.txt, the two manual pages in man/ and demo/ (the 31
# demonstration pictures), links the programs into P/bin (Uninstall as framotix-uninstall) and
# the manual pages into P/share/man/man1, writes the folder's manifest (size, SHA-256 and path of
# every file installed there: all that Uninstall may delete), puts the desktop entry, the MIME
# type of project files and both icons into P/share, and records the folder, with every link on
# its way resolved, in the settings store of the user who installs, where Uninstall finds it. A
# staged install (DESTDIR set) writes the manifest and the desktop files but records nothing and
# refreshes no desktop cache. A distribution's package is laid out by cmake/Package.cmake instead.
set(FRAMOTIX_INSTALL_DIR lib/framotix)

install(TARGETS framotix framotix-cli Uninstall RUNTIME DESTINATION ${FRAMOTIX_INSTALL_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/readme.txt DESTINATION ${FRAMOTIX_INSTALL_DIR})
# Every file installed into the folder, by its path there, for the manifest.
set(framotix_installed_files
  $<TARGET_FILE_NAME:framotix> $<TARGET_FILE_NAME:framotix-cli> $<TARGET_FILE_NAME:Uninstall> readme.txt)

include(cmake/DemoPictures.cmake)
list(TRANSFORM framotix_demo_names PREPEND demo/ OUTPUT_VARIABLE framotix_installed_demo)
list(APPEND framotix_installed_files ${framotix_installed_demo})
install(FILES ${framotix_demo_pictures} DESTINATION ${FRAMOTIX_INSTALL_DIR}/demo)

# The manual pages lie in the folder, where the manifest holds them; man finds them through links.
install(FILES ${framotix_manual_pages} DESTINATION ${FRAMOTIX_INSTALL_DIR}/man)
list(APPEND framotix_installed_files man/framotix.1 man/framotix-cli.1)

# Relative links, made in the build folder and installed as links, so that the prefix can move.
# Uninstall removes each of them while it still leads to the installation's own file.
set(framotix_links ${CMAKE_BINARY_DIR}/install-links)
foreach(link IN ITEMS bin/framotix:framotix bin/framotix-cli:framotix-cli bin/framotix-uninstall:Uninstall
                      share/man/man1/framotix.1:man/framotix.1 share/man/man1/framotix-cli.1:man/framotix-cli.1)
  string(REPLACE ":" ";" pair ${link})
  list(GET pair 0 name)
  list(GET pair 1 target)
  get_filename_component(folder ${name} DIRECTORY)
  # From the link's folder up to the prefix, then down into the installation folder.
  string(REGEX REPLACE "[^/]+" ".." up ${folder})
  file(MAKE_DIRECTORY ${framotix_links}/${folder})
  file(CREATE_LINK ${up}/${FRAMOTIX_INSTALL_DIR}/${target} ${framotix_links}/${name} SYMBOLIC)
  install(FILES ${framotix_links}/${name} DESTINATION ${folder})
endforeach()

# The manifest (under the name Uninstall reads, in src/uninstall/InstallationManifest.h) is made
# from the files as they lie installed, after all of them are in place: installing may have
# changed a program's run path.
install(CODE "set(framotix_installed_files \"${framotix_installed_files}\")
  set(framotix_install_dir \"${FRAMOTIX_INSTALL_DIR}\")")
install(CODE [[
  get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
  set(staged "$ENV{DESTDIR}${prefix}/${framotix_install_dir}")
  set(manifest "framotix installation manifest 1\n")
  foreach(name IN LISTS framotix_installed_files)
    file(SIZE "${staged}/${name}" size)
    file(SHA256 "${staged}/${name}" hash)
    string(APPEND manifest "${size} ${hash} ${name}\n")
  endforeach()
  message(STATUS "Installing: ${staged}/installation-manifest.txt")
  file(WRITE "${staged}/installation-manifest.txt" "${manifest}")
]])

install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    get_filename_component(prefix \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
    file(REAL_PATH \"\${prefix}/${FRAMOTIX_INSTALL_DIR}\" folder)
    message(STATUS \"Recording the installation folder: \${folder}/\")
    execute_process(COMMAND \"$<TARGET_FILE:framotix-record-installation>\" \"\${folder}/\" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"Could not record the installation folder\")
    endif()
  endif()
")

# The desktop files name the program by the path the installation is recorded under, which is how
# Uninstall knows them for its own. They lie outside the folder and so outside the manifest:
# Uninstall deletes each only while it is exactly what is written here for that path.
include(cmake/DesktopFiles.cmake)
framotix_install_desktop_files(${FRAMOTIX_INSTALL_DIR})
