# Qt Test executables of the window (tests/app/*_test.cpp, one executable per
# file), run on the offscreen platform. Included by tests/CMakeLists.txt.
if(NOT ZELK_BUILD_APP)
  return()
endif()
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
file(GLOB ZELK_APP_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/app/*_test.cpp)
foreach(src ${ZELK_APP_TESTS})
  get_filename_component(name ${src} NAME_WE)
  set(target app_${name})
  add_executable(${target} ${src} ${CMAKE_CURRENT_SOURCE_DIR}/app/app_test_support.h)
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE zelkapp Qt6::Test)
  target_compile_definitions(${target} PRIVATE ${ZELK_TEST_DEFINITIONS})
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES
                       ENVIRONMENT "TZ=UTC;QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endforeach()
