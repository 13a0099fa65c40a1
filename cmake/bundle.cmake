# The host bundle keeps the application-bundle layout on Linux too: the host finds its children in
# Contents/MacOS, and a program learns its bundle identifier from Contents/Info.plist.
set(KESTLE_BUNDLE_DIR ${CMAKE_BINARY_DIR}/VellocHost.app)
set(KESTLE_BUNDLE_ID "com.velloc.host")
file(MAKE_DIRECTORY ${KESTLE_BUNDLE_DIR}/Contents/MacOS ${KESTLE_BUNDLE_DIR}/Contents/Frameworks)
file(WRITE ${KESTLE_BUNDLE_DIR}/Contents/Info.plist
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">
<plist version=\"1.0\">
<dict>
  <key>CFBundleIdentifier</key>
  <string>${KESTLE_BUNDLE_ID}</string>
  <key>CFBundleName</key>
  <string>VellocHost</string>
  <key>CFBundleExecutable</key>
  <string>VellocHost</string>
</dict>
</plist>
")

# Places a program's executable in the bundle's Contents/MacOS.
function(kestle_bundle_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KESTLE_BUNDLE_DIR}/Contents/MacOS)
endfunction()

# A shared object the programs load only when an answer needs it (common/module.h): it sits beside
# them in build/bin and in the bundle's Contents/Frameworks, and shows the loader nothing but the
# entry point it marks for export.
function(kestle_on_demand_module target)
  set_target_properties(${target} PROPERTIES PREFIX "lib" CXX_VISIBILITY_PRESET hidden)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  # Every symbol resolved at link time, except in the fuzz build: clang's sanitizer runtime lives
  # in the executable alone, and a module leaves its sanitizer hooks for the program to resolve.
  if(NOT KESTLE_FUZZ_TARGETS)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${KESTLE_BUNDLE_DIR}/Contents/Frameworks/)
endfunction()
