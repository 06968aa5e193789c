# The 31 demonstration pictures, by name: the number picks the extension. Both installations lay
# out exactly these, and Uninstall deletes exactly these.
set(framotix_demo_extensions .gif .bmp .TGA .pcx)
set(framotix_demo_names)
foreach(number RANGE 30)
  math(EXPR kind "${number} % 4")
  list(GET framotix_demo_extensions ${kind} extension)
  string(LENGTH "${number}" digits)
  math(EXPR zeros "4 - ${digits}")
  string(REPEAT 0 ${zeros} padding)
  list(APPEND framotix_demo_names demo${padding}${number}${extension})
endforeach()
list(TRANSFORM framotix_demo_names PREPEND ${CMAKE_SOURCE_DIR}/resources/demo/ OUTPUT_VARIABLE framotix_demo_pictures)
