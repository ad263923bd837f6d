# NORVANE_SANITIZE=address builds everything with ASan+UBSan, =thread with TSan.
if(NORVANE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(NORVANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT NORVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "NORVANE_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Fuzzing builds instrument every library for coverage, under ASan+UBSan;
# undefined behaviour stops the run so that the fuzzer keeps the input.
if(NORVANE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
