# With KESTLE_FUZZ every unit is built for libFuzzer: coverage for the fuzzer, AddressSanitizer
# (leaks included) and UndefinedBehaviorSanitizer, so a fuzz target finds faults in the code it
# calls. Only a compiler that offers -fsanitize=fuzzer builds them (clang; GCC cannot): with any
# other the option only warns.
if(KESTLE_FUZZ)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
  check_cxx_source_compiles(
    "#include <cstddef>
     #include <cstdint>
     extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }"
    KESTLE_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  if(KESTLE_HAVE_LIBFUZZER)
    set(KESTLE_FUZZ_TARGETS ON)
    # -O1 as the sanitizer build has it: at -O0 the JSON library alone makes each input ten times
    # slower to run.
    add_compile_options(-O1 -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  else()
    message(WARNING "No fuzz targets: this compiler has no -fsanitize=fuzzer. Configure with "
                    "clang (-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang) to build them.")
  endif()
endif()
