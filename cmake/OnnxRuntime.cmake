# Provides the imported target onnxruntime::onnxruntime (ONNX Runtime 1.21.0).
# The system package (Debian 13+) installs a CMake config; elsewhere scripts/provide-onnxruntime.sh
# assembles a private prefix outside the repository and prints where it is.
find_package(onnxruntime 1.21.0 CONFIG QUIET)
if(TARGET onnxruntime::onnxruntime)
  return()
endif()

if(NOT WENDRA_ORT_PREFIX)
  execute_process(
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/provide-onnxruntime.sh"
    OUTPUT_VARIABLE _ort_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _ort_result)
  if(NOT _ort_result EQUAL 0 OR NOT _ort_prefix)
    message(FATAL_ERROR "ONNX Runtime 1.21.0 is not available; run scripts/install-deps.sh")
  endif()
  set(WENDRA_ORT_PREFIX "${_ort_prefix}" CACHE PATH "Private ONNX Runtime prefix")
endif()

add_library(onnxruntime::onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime::onnxruntime PROPERTIES
  IMPORTED_LOCATION "${WENDRA_ORT_PREFIX}/lib/libonnxruntime.so.1.21.0"
  IMPORTED_SONAME "libonnxruntime.so.1"
  INTERFACE_INCLUDE_DIRECTORIES "${WENDRA_ORT_PREFIX}/include")
# In the build tree, executables find the private library through their rpath. Installed, the
# library goes beside them (lib/ next to bin/, or the folder WENDRA_PRIVATE_LIBDIR names: a
# distribution package keeps it in a folder of its own) and they find it relative to themselves,
# so an installed tree runs wherever it is copied, without the cache it was built from.
include(GNUInstallDirs)
set(WENDRA_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}" CACHE STRING
    "Folder, relative to the prefix, of the private ONNX Runtime copy")
set(CMAKE_BUILD_RPATH "${WENDRA_ORT_PREFIX}/lib" ${CMAKE_BUILD_RPATH})
set(CMAKE_INSTALL_RPATH "$ORIGIN/../${WENDRA_PRIVATE_LIBDIR}" ${CMAKE_INSTALL_RPATH})
install(FILES "${WENDRA_ORT_PREFIX}/lib/libonnxruntime.so.1.21.0"
        DESTINATION ${WENDRA_PRIVATE_LIBDIR} RENAME libonnxruntime.so.1)
