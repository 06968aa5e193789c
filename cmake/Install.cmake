# cmake --install BUILD --prefix P lays out one installation folder, P/lib/framotix/, with the two
# programs, framotix-cli, readme.txt and demo/ (the 31 demonstration pictures), links the
# programs into P/bin (Uninstall as framotix-uninstall), writes the folder's manifest (size,
# SHA-256 and path of every file installed there: all that Uninstall may delete), puts the
# desktop entry, the MIME type of project files and both icons into P/share, and records the
# folder, with every link on its way resolved, in the settings store of the user who installs,
# where Uninstall finds it. A staged install (DESTDIR set, for packaging) writes the manifest and
# the desktop files but records nothing and refreshes no desktop cache: the package's own
# scripts know the final place and run the desktop's triggers.
set(FRAMOTIX_INSTALL_DIR lib/framotix)

install(TARGETS framotix framotix-cli Uninstall RUNTIME DESTINATION ${FRAMOTIX_INSTALL_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/readme.txt DESTINATION ${FRAMOTIX_INSTALL_DIR})
# Every file installed into the folder, by its path there, for the manifest.
set(framotix_installed_files
  $<TARGET_FILE_NAME:framotix> $<TARGET_FILE_NAME:framotix-cli> $<TARGET_FILE_NAME:Uninstall> readme.txt)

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
  list(APPEND framotix_installed_files demo/demo${padding}${number}${extension})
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
install(CODE "
  get_filename_component(prefix \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  set(folder \"\${prefix}/${FRAMOTIX_INSTALL_DIR}\")
  set(refresh)
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    file(REAL_PATH \"\${folder}\" folder)
    set(refresh --refresh)
  endif()
  message(STATUS \"Installing: \$ENV{DESTDIR}\${prefix}/share/{applications,mime/packages,icons/hicolor/scalable}/...\")
  execute_process(COMMAND \"$<TARGET_FILE:framotix-install-desktop-files>\" \${refresh}
                          \"\$ENV{DESTDIR}\${prefix}/share\" \"\${folder}/framotix\" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR \"Could not install the desktop files\")
  endif()
")
