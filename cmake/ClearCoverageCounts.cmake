# cmake -D DIR=<build tree> -P ClearCoverageCounts.cmake removes the
# coverage counts (.gcda) that earlier runs left under DIR, so that a report
# covers the run that follows only.
file(GLOB_RECURSE _counts ${DIR}/*.gcda)
if(_counts)
  file(REMOVE ${_counts})
endif()
