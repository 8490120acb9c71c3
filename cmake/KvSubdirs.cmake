# kv_add_existing_subdirs(): adds each direct sub-folder that has a CMakeLists.txt.
macro(kv_add_existing_subdirs)
  file(GLOB _kv_children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _kv_children)
  foreach(_kv_child ${_kv_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_kv_child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_kv_child}/CMakeLists.txt)
      add_subdirectory(${_kv_child})
    endif()
  endforeach()
endmacro()
