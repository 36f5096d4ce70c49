# Run by cpack before it packages (CPACK_PROJECT_CONFIG_FILE): the Debian package's
# dependencies can only be computed with dpkg-shlibdeps, and CPackDeb needs file.
cmake_policy(SET CMP0109 NEW) # a tool must be executable to count
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(KV_CPACK_SHLIBDEPS dpkg-shlibdeps)
  find_program(KV_CPACK_FILE file)
  if(NOT KV_CPACK_SHLIBDEPS OR NOT KV_CPACK_FILE)
    message(FATAL_ERROR "The Debian package needs dpkg-shlibdeps and file to compute its "
                        "dependencies: apt-get install dpkg-dev file")
  endif()
endif()
