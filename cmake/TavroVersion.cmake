# The program's version: project version plus build number, and the
# private/special/pre-release flags, written into a generated header.
set(TAVRO_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
set(TAVRO_VERSION_MINOR ${PROJECT_VERSION_MINOR})
set(TAVRO_VERSION_RELEASE ${PROJECT_VERSION_PATCH})
set(TAVRO_FILE_FLAGS 0)
if(TAVRO_PRERELEASE)
  math(EXPR TAVRO_FILE_FLAGS "${TAVRO_FILE_FLAGS} | 0x2" OUTPUT_FORMAT HEXADECIMAL)
endif()
if(TAVRO_PRIVATE_BUILD)
  math(EXPR TAVRO_FILE_FLAGS "${TAVRO_FILE_FLAGS} | 0x8" OUTPUT_FORMAT HEXADECIMAL)
endif()
if(TAVRO_SPECIAL_BUILD)
  math(EXPR TAVRO_FILE_FLAGS "${TAVRO_FILE_FLAGS} | 0x20" OUTPUT_FORMAT HEXADECIMAL)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tavro_build_info.h.in
               ${CMAKE_BINARY_DIR}/generated/tavro_build_info.h @ONLY)
