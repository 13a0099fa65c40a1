# AddressSanitizer and UndefinedBehaviorSanitizer for the whole build (CI runs the tests this way).
# -O1 keeps the instrumented build quick to compile while the tests still run at a usable speed;
# -g1 (line tables only) keeps every frame of a report's stack named to its line and compiles about
# a quarter faster than full debug information.
if(KESTLE_SANITIZE)
  add_compile_options(-O1 -g1 -fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
