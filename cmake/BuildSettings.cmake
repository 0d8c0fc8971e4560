# Build settings of the app: fixed at build time, never read at run time.
#
#   VORN_API_HOST_CN / VORN_API_HOST_TW  scheme://host[:port] of the two API endpoints
#   VORN_PHONICS_BASE_URL                base address of the phonics audio tracks
#   VORN_SHARED_KEY                      32 lower-case hex digits shared with the server
#   VORN_EXTRA_CA_FILE                   PEM file of CA certificates trusted besides the system's
#   VORN_LOCAL_DIR                       where set-up keeps generated local secrets (key, CA)
#   VORN_HTTP_CONNECT_TIMEOUT            seconds a request may take to connect (DNS, TCP, TLS)
#   VORN_HTTP_LOW_SPEED_LIMIT            bytes per second below which a transfer counts as stalled
#   VORN_HTTP_LOW_SPEED_TIME             seconds a transfer may stay stalled before it is aborted
#                                        (there is no limit on a request's total time)
#   VORN_HTTP_MAX_REPLY_BYTES            largest API reply body taken (the largest real one,
#                                        a login or a month's calendar, is a few KB)
#   VORN_HTTP_MAX_TRACK_BYTES            largest audio track download taken
#
# When no key is given, a random one is generated once into ${VORN_LOCAL_DIR}/shared_key,
# where the reference server reads it too. That file is never committed.

set(VORN_LOCAL_DIR "${CMAKE_SOURCE_DIR}/var" CACHE PATH "Local generated settings (key, certificates)")
set(VORN_API_HOST_CN "https://127.0.0.1:47443" CACHE STRING "API host of the cn edition")
set(VORN_API_HOST_TW "https://127.0.0.1:47443" CACHE STRING "API host of the tw edition")
set(VORN_PHONICS_BASE_URL "https://127.0.0.1:47443/content/" CACHE STRING "Phonics audio base address (tracks are base + \"phonics/B1/u1-1.mp3\")")
set(VORN_SHARED_KEY "" CACHE STRING "Shared request key (32 lower-case hex digits); generated when empty")
set(VORN_EXTRA_CA_FILE "${VORN_LOCAL_DIR}/ca/ca.pem" CACHE FILEPATH "Extra trusted CA certificates (PEM)")
set(VORN_HTTP_CONNECT_TIMEOUT 15 CACHE STRING "Seconds a request may take to connect")
set(VORN_HTTP_LOW_SPEED_LIMIT 1 CACHE STRING "Bytes per second below which a transfer counts as stalled")
set(VORN_HTTP_LOW_SPEED_TIME 20 CACHE STRING "Seconds a stalled transfer is given before it is aborted")
set(VORN_HTTP_MAX_REPLY_BYTES 1048576 CACHE STRING "Largest API reply body taken, in bytes")
set(VORN_HTTP_MAX_TRACK_BYTES 67108864 CACHE STRING "Largest audio track download taken, in bytes")
foreach(_cap VORN_HTTP_MAX_REPLY_BYTES VORN_HTTP_MAX_TRACK_BYTES)
  if(NOT "${${_cap}}" MATCHES "^[1-9][0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?$")
    message(FATAL_ERROR "${_cap} must be a whole number of bytes from 1 to 9999999999")
  endif()
endforeach()
foreach(_limit VORN_HTTP_CONNECT_TIMEOUT VORN_HTTP_LOW_SPEED_LIMIT VORN_HTTP_LOW_SPEED_TIME)
  if(NOT "${${_limit}}" MATCHES "^[1-9][0-9]?[0-9]?[0-9]?$")
    message(FATAL_ERROR "${_limit} must be a whole number from 1 to 9999")
  endif()
endforeach()

set(_key "${VORN_SHARED_KEY}")
if(_key STREQUAL "")
  set(_key_file "${VORN_LOCAL_DIR}/shared_key")
  if(NOT EXISTS "${_key_file}")
    file(MAKE_DIRECTORY "${VORN_LOCAL_DIR}")
    execute_process(COMMAND openssl rand -hex 16 OUTPUT_VARIABLE _gen OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0 OR NOT _gen MATCHES "^[0-9a-f]+$")
      message(FATAL_ERROR "could not generate a shared key with openssl")
    endif()
    file(WRITE "${_key_file}" "${_gen}\n")
    file(CHMOD "${_key_file}" PERMISSIONS OWNER_READ OWNER_WRITE)
    message(STATUS "Generated a new local shared key in ${_key_file}")
  endif()
  file(READ "${_key_file}" _key)
  string(STRIP "${_key}" _key)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_key_file}")
endif()
string(LENGTH "${_key}" _len)
if(NOT _len EQUAL 32 OR NOT _key MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "VORN_SHARED_KEY must be 32 lower-case hexadecimal digits")
endif()
set(VORN_SHARED_KEY_VALUE "${_key}")

set(VORN_EXTRA_CA_PEM "")
if(EXISTS "${VORN_EXTRA_CA_FILE}")
  file(READ "${VORN_EXTRA_CA_FILE}" VORN_EXTRA_CA_PEM)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VORN_EXTRA_CA_FILE}")
endif()

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.cpp.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.cpp @ONLY)
