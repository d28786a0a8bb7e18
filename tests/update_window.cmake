# The update run end to end through the real window: Qt Test executables, one
# per file in tests/update_window/, on the offscreen platform. Included by
# tests/CMakeLists.txt.
if(NOT ZELK_BUILD_APP)
  return()
endif()
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)

file(GLOB ZELK_UPDATE_WINDOW_TESTS CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/update_window/*_test.cpp)
foreach(src ${ZELK_UPDATE_WINDOW_TESTS})
  get_filename_component(name ${src} NAME_WE)
  set(target update_window_${name})
  add_executable(${target} ${src})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
                             ${CMAKE_CURRENT_SOURCE_DIR}/app)
  target_link_libraries(${target} PRIVATE zelkapp Qt6::Test)
  target_compile_definitions(${target} PRIVATE ${ZELK_TEST_DEFINITIONS})
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES
                       ENVIRONMENT "${ZELK_TEST_ENVIRONMENT}" TIMEOUT 300)
endforeach()
