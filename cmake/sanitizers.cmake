# AddressSanitizer and UndefinedBehaviorSanitizer for the whole build (CI runs the tests this way).
# -O1 keeps the instrumented build quick to compile while the tests still run at a usable speed.
if(KESTLE_SANITIZE)
  add_compile_options(-O1 -fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
