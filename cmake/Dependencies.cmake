find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
# libcrypto for SHA-256 only, linked statically so that only that code comes in.
set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)

find_path(BEARSSL_INCLUDE_DIR bearssl.h REQUIRED)
find_library(BEARSSL_LIBRARY bearssl REQUIRED)
add_library(bearssl::bearssl UNKNOWN IMPORTED)
set_target_properties(bearssl::bearssl PROPERTIES
  IMPORTED_LOCATION "${BEARSSL_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${BEARSSL_INCLUDE_DIR}")

# Qt 6 Widgets draws the window and the kit's interface pieces; the engine, the
# listing and the headless tools never load it.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
