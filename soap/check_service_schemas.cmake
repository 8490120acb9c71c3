# Compiles the generated schemas of the web services together with xmllint. Their types refer
# to each other across namespaces (a dataset response holds a KVCommon message) and soapcpp2
# writes the imports without locations, so one probe schema imports every namespace with its
# file; compiling it fails on any error of any of them (a type or element declared twice, a
# reference to nothing). Writes STAMP on success.
#   cmake -DXMLLINT=... -DDIR=<generated dir> -DSCHEMAS="KVCommon;KVDataset;..." -DSTAMP=...
#         -P check_service_schemas.cmake
set(root ${DIR}/services.probe.xsd)
set(text "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")
string(APPEND text "<schema xmlns=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:kelvane-probe\">\n")
foreach(name ${SCHEMAS})
  file(STRINGS ${DIR}/${name}.xsd target REGEX "targetNamespace=\"[^\"]*\"" LIMIT_COUNT 1)
  string(REGEX REPLACE ".*targetNamespace=\"([^\"]*)\".*" "\\1" ns "${target}")
  string(APPEND text "  <import namespace=\"${ns}\" schemaLocation=\"${name}.xsd\"/>\n")
endforeach()
string(APPEND text "  <element name=\"probe\" type=\"string\"/>\n</schema>\n")
file(WRITE ${root} "${text}")
set(probe ${DIR}/services.probe.xml)
file(WRITE ${probe} "<p:probe xmlns:p=\"urn:kelvane-probe\">x</p:probe>\n")
execute_process(COMMAND ${XMLLINT} --noout --schema ${root} ${probe}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  file(REMOVE ${STAMP})
  message(FATAL_ERROR "The generated service schemas in ${DIR} are not valid:\n${err}${out}")
endif()
file(WRITE ${STAMP} "ok\n")
