# OpenCV's contrib thinning, the reference that the zhang-suen and guo-hall schemes are
# tested and measured against: the interface target opencv_thinning. Taken from
# pkg-config's opencv4 where libopencv-dev provides it, else from the installed headers
# and libraries of libopencv-contrib-dev and its dependencies. Its headers are included as
# system headers, whose warnings are not ours.
include_guard(GLOBAL)

add_library(opencv_thinning INTERFACE)
pkg_check_modules(OPENCV4 QUIET IMPORTED_TARGET opencv4)
if(OPENCV4_FOUND)
  target_include_directories(opencv_thinning SYSTEM INTERFACE ${OPENCV4_INCLUDE_DIRS})
  target_link_libraries(opencv_thinning INTERFACE PkgConfig::OPENCV4)
else()
  find_path(OPENCV_XIMGPROC_INCLUDE_DIR opencv2/ximgproc.hpp PATH_SUFFIXES opencv4)
  find_library(OPENCV_XIMGPROC_LIBRARY opencv_ximgproc)
  find_library(OPENCV_IMGPROC_LIBRARY opencv_imgproc)
  find_library(OPENCV_CORE_LIBRARY opencv_core)
  if(NOT OPENCV_XIMGPROC_INCLUDE_DIR OR NOT OPENCV_XIMGPROC_LIBRARY OR NOT OPENCV_IMGPROC_LIBRARY
     OR NOT OPENCV_CORE_LIBRARY)
    message(FATAL_ERROR "OpenCV with its contrib modules is needed for the zhang-suen and "
                        "guo-hall tests: run scripts/install-deps")
  endif()
  target_include_directories(opencv_thinning SYSTEM INTERFACE ${OPENCV_XIMGPROC_INCLUDE_DIR})
  target_link_libraries(opencv_thinning INTERFACE ${OPENCV_XIMGPROC_LIBRARY}
                                                  ${OPENCV_IMGPROC_LIBRARY} ${OPENCV_CORE_LIBRARY})
endif()
