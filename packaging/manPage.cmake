# cmake -D SOURCE=page.1 -D OUTPUT=page.1.gz -D VERSION=x.y.z -D GZIP=gzip -P manPage.cmake
# Writes the page with the version in the fourth field of its .TH line
# ("name x.y.z"), compressed.
file(READ ${SOURCE} _page)
string(REGEX REPLACE "(\n?\\.TH [^\n\"]*\"[^\"]*\" \"[a-z]+)[^\"]*\"" "\\1 ${VERSION}\"" _page "${_page}")
get_filename_component(_name ${OUTPUT} NAME_WLE)
set(_plain ${OUTPUT}.tmp/${_name})
file(WRITE ${_plain} "${_page}")
execute_process(COMMAND ${GZIP} -9nc ${_plain} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE _rc)
file(REMOVE_RECURSE ${OUTPUT}.tmp)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${SOURCE}: ${_rc}")
endif()
