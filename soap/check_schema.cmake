# Compiles a generated XML schema with xmllint: validates a minimal message (the daemon-status
# request element) against it, which fails on any error of the schema itself. Writes STAMP on
# success.
#   cmake -DXMLLINT=... -DSCHEMA=.../KVXCLI.xsd -DSTAMP=... -P check_schema.cmake
get_filename_component(dir ${SCHEMA} DIRECTORY)
set(probe ${dir}/KVXCLI.probe.xml)
file(WRITE ${probe}
     "<KVXCLI:DaemonStatusRequest xmlns:KVXCLI=\"http://localhost/Kelvane/CLI/v_1.0\"/>\n")
execute_process(COMMAND ${XMLLINT} --noout --schema ${SCHEMA} ${probe}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  file(REMOVE ${STAMP})
  message(FATAL_ERROR "The generated schema ${SCHEMA} is not valid:\n${err}${out}")
endif()
file(WRITE ${STAMP} "ok\n")
