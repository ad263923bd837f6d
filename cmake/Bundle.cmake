# Assembles <build>/Norvane.app/Contents/{Info.plist, MacOS/Norvane,
# MacOS/norvane-window, MacOS/norvane-install, Resources/cacert.pem}.
set(NORVANE_BUNDLE_DIR ${CMAKE_BINARY_DIR}/Norvane.app CACHE INTERNAL "")
set(NORVANE_RESOURCES_DIR ${NORVANE_BUNDLE_DIR}/Contents/Resources CACHE INTERNAL "")

add_executable(Norvane ${PROJECT_SOURCE_DIR}/src/main.cpp)
target_link_libraries(Norvane PRIVATE norvane_cli norvane_warnings)
set_target_properties(Norvane PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${NORVANE_BUNDLE_DIR}/Contents/MacOS)

# The window, a program of its own that Norvane becomes (exec) unless it lists:
# so the listing never loads Qt, whose libraries alone cost it several times
# its memory at start.
add_executable(norvane-window ${PROJECT_SOURCE_DIR}/src/ui/norvane-window.cpp)
target_link_libraries(norvane-window PRIVATE norvane_ui norvane_warnings)
set_target_properties(norvane-window PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${NORVANE_BUNDLE_DIR}/Contents/MacOS)
add_dependencies(Norvane norvane-window)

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
add_dependencies(Norvane norvane_resources)

# The root helper: runs the installer's root shells for one batch, started
# through the elevation command.
add_executable(norvane-root-helper ${PROJECT_SOURCE_DIR}/src/host/roothelper/main.cpp)
target_link_libraries(norvane-root-helper PRIVATE norvane_host norvane_warnings)
set_target_properties(norvane-root-helper PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${NORVANE_BUNDLE_DIR}/Contents/MacOS)
add_dependencies(Norvane norvane-root-helper)

# The headless installer beside the program.
add_executable(norvane-install ${PROJECT_SOURCE_DIR}/src/cli/norvane-install.cpp)
target_link_libraries(norvane-install PRIVATE norvane_cli norvane_warnings)
set_target_properties(norvane-install PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${NORVANE_BUNDLE_DIR}/Contents/MacOS)
add_dependencies(norvane-install norvane_resources norvane-root-helper)
add_dependencies(Norvane norvane-install)
