# kv_assistant_doubles(TARGET): generates assistant_doubles.h (a double of every assistant kind,
# see gen_assistant_doubles.pl) into the calling folder's build directory for TARGET.
function(kv_assistant_doubles target)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/assistant_doubles.h)
  set(gen ${PROJECT_SOURCE_DIR}/tests/sbl/gen_assistant_doubles.pl)
  set(headers)
  foreach(kind VmAssistant FsAssistant OsAssistant ClusterAssistant MpAssistant HbaAssistant)
    list(APPEND headers ${PROJECT_BINARY_DIR}/assistant/i86pc/${kind}.h)
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND ${PERL_EXECUTABLE} ${gen} ${out} ${headers}
    DEPENDS ${gen} ${headers} assistant_sources
    COMMENT "Generating the assistant doubles for ${target}"
    VERBATIM)
  add_custom_target(${target}_doubles DEPENDS ${out})
  add_dependencies(${target} ${target}_doubles)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
