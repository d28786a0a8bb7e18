# The tool tests also test the tool's own code (value forms, argument
# parsing), so they link its object library.
if(TARGET tool_tests AND TARGET jettool_objects)
  target_link_libraries(tool_tests PRIVATE jettool_objects)
  target_include_directories(tool_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools)
endif()
