# The manual pages framotix(1) and framotix-cli(1), made from their scdoc sources in man/ into
# BUILD/man/. They carry the release date, not the day of the build, so that every build of a
# version makes the same pages.
find_program(FRAMOTIX_SCDOC scdoc REQUIRED)
execute_process(COMMAND date -u -d "${FRAMOTIX_RELEASE_DATE}" +%s
                OUTPUT_VARIABLE framotix_release_epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

set(framotix_manual_pages)
foreach(page IN ITEMS framotix.1 framotix-cli.1)
  set(source ${CMAKE_SOURCE_DIR}/man/${page}.scd)
  set(output ${CMAKE_BINARY_DIR}/man/${page})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${framotix_release_epoch}
            sh -c "\"$0\" < \"$1\" > \"$2.new\" && mv \"$2.new\" \"$2\"" ${FRAMOTIX_SCDOC} ${source} ${output}
    DEPENDS ${source}
    COMMENT "Writing the manual page ${page}"
    VERBATIM)
  list(APPEND framotix_manual_pages ${output})
endforeach()
add_custom_target(framotix-manual-pages ALL DEPENDS ${framotix_manual_pages})
