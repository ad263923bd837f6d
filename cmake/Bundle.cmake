# The bundle <build>/Norvane.app/Contents/{Info.plist, MacOS/, Resources/cacert.pem}.
# Its programs are defined in their rooms' folders with norvane_bundle_program;
# building Norvane builds them all.
set(NORVANE_BUNDLE_DIR ${CMAKE_BINARY_DIR}/Norvane.app CACHE INTERNAL "")
set(NORVANE_RESOURCES_DIR ${NORVANE_BUNDLE_DIR}/Contents/Resources CACHE INTERNAL "")

# The executable name, built from source into the bundle's Contents/MacOS.
function(norvane_bundle_program name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE norvane_warnings)
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${NORVANE_BUNDLE_DIR}/Contents/MacOS)
endfunction()

# The keys that sign the package index, as the <string> items of NVIndexKeys.
set(NORVANE_INDEX_KEYS_PLIST "")
foreach(key IN LISTS NORVANE_INDEX_KEYS)
  if(NOT key MATCHES "^[A-Za-z0-9+/]+=?$")
    message(FATAL_ERROR "NORVANE_INDEX_KEYS: '${key}' is not a Base64 key")
  endif()
  string(APPEND NORVANE_INDEX_KEYS_PLIST "\n\t\t<string>${key}</string>")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/Info.plist.in
  ${NORVANE_BUNDLE_DIR}/Contents/Info.plist @ONLY)

# The trust anchors ship with the bundle: the host's CA bundle of ca-certificates.
set(NORVANE_CA_BUNDLE /etc/ssl/certs/ca-certificates.crt CACHE FILEPATH
    "PEM file of trusted certificate authorities copied into the bundle")
add_custom_command(
  OUTPUT ${NORVANE_RESOURCES_DIR}/cacert.pem
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NORVANE_RESOURCES_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${NORVANE_CA_BUNDLE} ${NORVANE_RESOURCES_DIR}/cacert.pem
  DEPENDS ${NORVANE_CA_BUNDLE}
  COMMENT "Copying the trust anchors into the bundle")
add_custom_target(norvane_resources ALL DEPENDS ${NORVANE_RESOURCES_DIR}/cacert.pem)
