# Resource scripts for native builds: binutils' resource compiler turns
# the .rc into a .res (as rc.exe would), and the bytes go into the
# executable for the layer to parse at run time. It runs over the host's
# own C preprocessor, as rc.exe does with RC_INVOKED defined, so <windows.h>
# is ours and no MinGW compiler is needed.
find_program(WIN32LAYER_WINDRES NAMES i686-w64-mingw32-windres x86_64-w64-mingw32-windres REQUIRED)
set(WIN32LAYER_RC_PREPROCESSOR --preprocessor=${CMAKE_C_COMPILER} --preprocessor-arg=-E
  --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED CACHE INTERNAL "windres' preprocessor")
set(WIN32LAYER_RC_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/../include CACHE INTERNAL "<windows.h> for .rc scripts")
set(WIN32LAYER_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_bytes.cmake CACHE INTERNAL "Writes a file as a C array")

# Compiles rc_file into res_file. INCLUDES: further directories for its
# #include lines; headers beside the script and in those directories are
# dependencies too.
function(win32layer_compile_resources rc_file res_file)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" INCLUDES)
  get_filename_component(rc_dir ${rc_file} DIRECTORY)
  set(include_flags "")
  set(rc_headers "")
  foreach(dir ${rc_dir} ${arg_INCLUDES} ${WIN32LAYER_RC_INCLUDE})
    file(GLOB dir_headers ${dir}/*.h)
    list(APPEND rc_headers ${dir_headers})
  endforeach()
  foreach(dir ${arg_INCLUDES} ${WIN32LAYER_RC_INCLUDE})
    list(APPEND include_flags -I ${dir})
  endforeach()
  add_custom_command(
    OUTPUT ${res_file}
    COMMAND ${WIN32LAYER_WINDRES} ${WIN32LAYER_RC_PREPROCESSOR} ${include_flags} -O res -i ${rc_file} -o ${res_file}
    DEPENDS ${rc_file} ${rc_headers}
    COMMENT "Compiling resources ${rc_file}"
    VERBATIM)
endfunction()

# Compiles rc_file (INCLUDES as above) and links its bytes into target as
# win32layer_resource_data / win32layer_resource_size. The .res alone is
# the target <target>_resources, for tools that read the templates.
function(win32layer_embed_resources target rc_file)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" INCLUDES)
  get_filename_component(rc_name ${rc_file} NAME_WE)
  set(res_file ${CMAKE_CURRENT_BINARY_DIR}/${rc_name}.res)
  set(c_file ${CMAKE_CURRENT_BINARY_DIR}/${rc_name}_res.c)
  win32layer_compile_resources(${rc_file} ${res_file} INCLUDES ${arg_INCLUDES})
  add_custom_command(
    OUTPUT ${c_file}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${res_file} -DOUTPUT=${c_file} -P ${WIN32LAYER_EMBED_SCRIPT}
    DEPENDS ${res_file} ${WIN32LAYER_EMBED_SCRIPT}
    VERBATIM)
  target_sources(${target} PRIVATE ${c_file})
  add_custom_target(${target}_resources DEPENDS ${res_file})
  # One target makes the .res, so that parallel builds never race on it.
  add_dependencies(${target} ${target}_resources)
endfunction()
