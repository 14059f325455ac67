# libFuzzer targets, one per tests/fuzz/*_fuzz.cpp, on the core built with
# coverage for the fuzzer. Configured by scripts/fuzz (clang, with
# OSTREL_SANITIZE=address,undefined).
file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(lib ostrel_system ostrel_core ostrel_platform ostrel_fake)
  target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
endforeach()
foreach(src IN LISTS FUZZ_SOURCES)
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  target_link_libraries(${name} PRIVATE ostrel_core ostrel_fake PNG::PNG JPEG::JPEG)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endforeach()
