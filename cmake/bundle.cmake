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
