# framotix_install_desktop_files(PROGRAM_DIR): the desktop entry, the MIME type of project files and
# both icons into the prefix's share folder, for the program installed in PREFIX/PROGRAM_DIR. The
# entry names the program by its final path, with every link resolved when it is installed in
# place; a staged install (DESTDIR set) refreshes no desktop cache, since the package's triggers do.
function(framotix_install_desktop_files program_dir)
  install(CODE "
    get_filename_component(prefix \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
    set(folder \"\${prefix}/${program_dir}\")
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
endfunction()
