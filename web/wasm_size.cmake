# Prints the page's WebAssembly size and fails the build above its budget:
# it is what a phone downloads before the first frame.
#   cmake -DFILE=... -DLIMIT=... -P wasm_size.cmake
cmake_minimum_required(VERSION 3.20)
file(SIZE ${FILE} size)
get_filename_component(name ${FILE} NAME)
if(size GREATER LIMIT)
  message(FATAL_ERROR "${name}: ${size} bytes, over its budget of ${LIMIT}")
endif()
message(STATUS "${name}: ${size} bytes (budget ${LIMIT})")
