# Included by the top CMakeLists.txt when INSTALLER_FUZZ is on.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "the fuzz harnesses need clang: -DCMAKE_CXX_COMPILER=clang++-16")
endif()

# Every report ends the run, so libFuzzer keeps the input that caused it.
set(FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

# What the harnesses reach of the program, instrumented for coverage.
add_library(fuzz_core STATIC
  src/commands/arguments.cpp
  src/commands/download_folder.cpp
  src/commands/package_listing.cpp
  src/commands/package_source.cpp
  src/commands/partial_download.cpp
  src/commands/release_description.cpp
  src/commands/release_trust.cpp
  src/commands/release_version.cpp
  src/commands/trusted_release_record.cpp
  src/platform/file_digest.cpp
  src/platform/os_error.cpp
  src/platform/release_signature.cpp
  src/platform/response_head.cpp
  src/platform/system_info_source_linux.cpp
  src/platform/text_decoding.cpp
  src/shell/channel_hub.cpp
  src/shell/invoke_message.cpp
  src/shell/progress_folding.cpp
  src/shell/single_instance.cpp
  src/utils/decimal_text.cpp
  src/utils/system_info.cpp
  src/utils/utf8.cpp)
target_compile_options(fuzz_core PUBLIC ${FUZZ_SANITIZERS} PRIVATE -fsanitize=fuzzer-no-link)
target_link_options(fuzz_core PUBLIC -fsanitize=fuzzer,address,undefined)
target_include_directories(fuzz_core PUBLIC src "${CMAKE_BINARY_DIR}/generated")
target_link_libraries(fuzz_core PUBLIC nlohmann_json::nlohmann_json OpenSSL::Crypto Threads::Threads)

set(FUZZ_HARNESSES invoke_message response_head resume_record minisign release_trust text_decoding package_listing
                   launch_request proc_texts versions)
foreach(harness IN LISTS FUZZ_HARNESSES)
  add_executable(${harness}_fuzz tests/fuzz/${harness}_fuzz.cpp)
  target_compile_options(${harness}_fuzz PRIVATE -fsanitize=fuzzer)
  target_compile_definitions(${harness}_fuzz PRIVATE SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_link_libraries(${harness}_fuzz PRIVATE fuzz_core)
endforeach()
