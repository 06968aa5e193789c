# The layout of a distribution's package (FRAMOTIX_PACKAGE=ON), which cpack -G DEB turns into
# framotix_VERSION_ARCH.deb: the programs in PREFIX/bin, the demonstration pictures in
# PREFIX/share/framotix/demo, the desktop entry, the MIME type, the icons (scalable and PNG), the
# AppStream entry, the compressed manual pages, the copyright and the changelog. The package
# manager owns and removes these files, so there is no Uninstall, no manifest and no record of
# the installation for Uninstall to find.
# A package installs into /usr unless told otherwise.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Where the package installs" FORCE)
endif()

# The package's version is the one the programs print.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/platform/ProgramVersion.h framotix_version_line REGEX "ProgramVersion = \"")
string(REGEX REPLACE ".*\"(.+)\".*" "\\1" FRAMOTIX_VERSION "${framotix_version_line}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/ProgramVersion.h)

install(TARGETS framotix framotix-cli RUNTIME DESTINATION bin)
# Stripped as Debian strips: without the symbols and the sections no program reads at run time.
install(CODE "
  foreach(program framotix framotix-cli)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/\${program}\" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
")

include(cmake/DemoPictures.cmake)
install(FILES ${framotix_demo_pictures} DESTINATION share/framotix/demo)

include(cmake/DesktopFiles.cmake)
framotix_install_desktop_files(bin)

# The PNG sizes of both icons, drawn from their SVGs, for the desktops and software centres
# that do not draw SVG icons themselves.
find_program(FRAMOTIX_RSVG_CONVERT rsvg-convert REQUIRED)
set(framotix_png_icons)
foreach(icon IN ITEMS apps/framotix mimetypes/application-x-framotix-project)
  get_filename_component(name ${icon} NAME)
  get_filename_component(context ${icon} DIRECTORY)
  foreach(size IN ITEMS 16 22 24 32 48 64 128 256)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${context}/${name}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${FRAMOTIX_RSVG_CONVERT} --width ${size} --height ${size} --output ${png}
              ${CMAKE_SOURCE_DIR}/resources/icons/${name}.svg
      DEPENDS ${CMAKE_SOURCE_DIR}/resources/icons/${name}.svg
      VERBATIM)
    install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/${context})
    list(APPEND framotix_png_icons ${png})
  endforeach()
endforeach()
add_custom_target(framotix-png-icons ALL DEPENDS ${framotix_png_icons})

# Debian keeps manual pages and changelogs compressed, with no name or time in the gzip header.
set(framotix_debian_changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
execute_process(COMMAND date -u -R -d "${FRAMOTIX_RELEASE_DATE}"
                OUTPUT_VARIABLE FRAMOTIX_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(FRAMOTIX_MAINTAINER "Framotix developers <${FRAMOTIX_EMAIL_ADDRESS}>")
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${framotix_debian_changelog} @ONLY)
set(framotix_compressed)
foreach(file IN LISTS framotix_manual_pages framotix_debian_changelog)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND gzip -9 -n -f -k ${file}
    DEPENDS ${file}
    VERBATIM)
  list(APPEND framotix_compressed ${file}.gz)
endforeach()
add_custom_target(framotix-compressed-files ALL DEPENDS ${framotix_compressed})
list(TRANSFORM framotix_manual_pages APPEND .gz OUTPUT_VARIABLE framotix_compressed_pages)
install(FILES ${framotix_compressed_pages} DESTINATION share/man/man1)
install(FILES ${framotix_debian_changelog}.gz DESTINATION share/doc/framotix)
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright DESTINATION share/doc/framotix)

# The software centre's entry. Its screenshots are the README's pictures, by the address where
# they are published: an entry can only name screenshots by URL.
set(FRAMOTIX_SCREENSHOT_URL "${FRAMOTIX_WEB_ADDRESS}screenshots/" CACHE STRING
    "Where resources/screenshots/ is published, ending in /: the AppStream entry's screenshots")
set(FRAMOTIX_DEVELOPER_NAME "The Framotix developers")
set(framotix_metainfo ${CMAKE_BINARY_DIR}/packaging/io.github.framotix.framotix.metainfo.xml)
configure_file(${CMAKE_SOURCE_DIR}/packaging/io.github.framotix.framotix.metainfo.xml.in ${framotix_metainfo} @ONLY)
install(FILES ${framotix_metainfo} DESTINATION share/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME framotix)
set(CPACK_PACKAGE_VERSION ${FRAMOTIX_VERSION})
# Installed with DESTDIR into the prefix itself, so that the desktop entry names the program by
# its final place.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FRAMOTIX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${FRAMOTIX_WEB_ADDRESS}")
# The libraries the programs link, found by dpkg-shlibdeps; nothing else is needed to run them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make videos of ordered lists of pictures")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Framotix collects JPEG, PNG, WebP, TIFF, HEIC, BMP, PCX, TGA and GIF pictures\n"
    "into a project, puts them in order and generates a video of them (AVI, MP4,\n"
    "MOV, MKV or WebM, with a soundtrack if wanted) with the width, height, colour\n"
    "depth, frame rate and codec chosen in its window. Each picture is stretched,\n"
    "fitted or placed as it is, and shown for as many frames as wanted.\n"
    "framotix-cli makes the same videos from scripts.")
include(CPack)
