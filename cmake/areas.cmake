# orvo_area(NAME <target_link_libraries args>)
# Builds src/NAME/*.cpp and the sources of its subfolders (detail/, and the
# window's views/, windows/ and jobs/) into the library orvo_NAME.
# Public headers sit beside their sources and are included as "NAME/file.hpp".
function(orvo_area name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  if(sources)
    add_library(orvo_${name} STATIC ${sources})
    target_include_directories(orvo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(orvo_${name} ${ARGN})
  else()
    # No sources yet: a header-only stand-in keeps dependants linking.
    add_library(orvo_${name} INTERFACE)
    target_include_directories(orvo_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    set(deps ${ARGN})
    list(REMOVE_ITEM deps PUBLIC PRIVATE)
    target_link_libraries(orvo_${name} INTERFACE ${deps})
  endif()
endfunction()

# orvo_test_suite(AREA <extra link libraries>)
# One GoogleTest binary per area from tests/AREA/*.cpp.
function(orvo_test_suite area)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${area}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${area} ${sources})
  target_include_directories(test_${area} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_${area} PRIVATE orvo_${area} orvo_testsupport GTest::gtest GTest::gmock GTest::gtest_main ${ARGN})
  gtest_discover_tests(test_${area} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 600)
endfunction()
