# Build switches of the project. Version flags end up in the version text
# the login dialog shows (see TavroVersion.cmake).
option(TAVRO_WERROR "Treat compiler warnings as errors" OFF)
option(TAVRO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TAVRO_BUILD_TESTS "Build the test suite" ON)
option(TAVRO_BUILD_BENCH "Build the benchmarks" ON)
option(TAVRO_BUILD_FUZZ "Build libFuzzer targets (needs clang)" OFF)

set(TAVRO_BUILD_NUMBER "0" CACHE STRING "Fourth number of the program version")
option(TAVRO_PRIVATE_BUILD "Mark the version as a private build (P)" OFF)
option(TAVRO_SPECIAL_BUILD "Mark the version as a special build (S)" OFF)
option(TAVRO_PRERELEASE "Mark the version as a pre-release (X)" OFF)

set(TAVRO_DEFAULT_LIVE_ENDPOINT "http://localhost:8080/webservices/qeltavws.dll"
    CACHE STRING "Service base address used when the settings name none")
set(TAVRO_DEFAULT_TEST_ENDPOINT "http://localhost:8081/webservices/qeltavws.dll"
    CACHE STRING "Base address of the test service")

if(TAVRO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Debian's hardening flags (what dpkg-buildflags gives with hardening=+all):
# a stack protector, checked string and memory functions, a relocation
# table made read-only before main() and position-independent executables.
# The service parses what the network sends; every program gets them.
option(TAVRO_HARDEN "Build with Debian's hardening flags" ON)
if(TAVRO_HARDEN AND NOT TAVRO_SANITIZE)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  # _FORTIFY_SOURCE needs the optimiser.
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
endif()
