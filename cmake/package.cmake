# tv_package(DEPS ... PRIVATE_DEPS ... TEST_DEPS ... TEST_SUPPORT_DEPS ...): one static library
# from the directory's sources and one GoogleTest executable from its *_test.cpp files,
# registered with CTest.
#   DEPS               what the package's headers expose to its users (PUBLIC)
#   PRIVATE_DEPS       what only its .cpp files use
#   TEST_DEPS          what its tests use besides the package (test support of other packages)
#   TEST_SUPPORT_DEPS  what its test support uses besides the package
# Library targets are named after their directory path: components/base -> components_base.
#
# Test support (fakes, test clients, log capture) lives in the package's testing/ directory and
# becomes the target <name>_testing, which the package's own tests link and other packages'
# tests list in TEST_DEPS. It exists only with BUILD_TESTING, and no production library may
# link it.
function(tv_package)
  cmake_parse_arguments(PKG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;TEST_SUPPORT_DEPS" ${ARGN})
  if(PKG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tv_package: unknown arguments ${PKG_UNPARSED_ARGUMENTS}")
  endif()
  file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REPLACE "/" "_" name "${rel}")
  foreach(dep IN LISTS PKG_DEPS PKG_PRIVATE_DEPS)
    if(dep MATCHES "_testing$")
      message(FATAL_ERROR "${name}: test support ${dep} is for tests only (TEST_DEPS)")
    endif()
  endforeach()

  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${PKG_DEPS} PRIVATE ${PKG_PRIVATE_DEPS})
  else()
    if(PKG_PRIVATE_DEPS)
      message(FATAL_ERROR "${name}: a package of headers alone has no PRIVATE_DEPS")
    endif()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${PKG_DEPS})
  endif()

  if(NOT BUILD_TESTING)
    return()
  endif()
  file(GLOB support_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/testing/*.cpp")
  file(GLOB support_headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/testing/*.h")
  if(support_sources)
    add_library(${name}_testing STATIC ${support_sources} ${support_headers})
    target_link_libraries(${name}_testing PUBLIC ${name} ${PKG_TEST_SUPPORT_DEPS})
  elseif(support_headers)
    add_library(${name}_testing INTERFACE ${support_headers})
    target_link_libraries(${name}_testing INTERFACE ${name} ${PKG_TEST_SUPPORT_DEPS})
  elseif(PKG_TEST_SUPPORT_DEPS)
    message(FATAL_ERROR "${name}: TEST_SUPPORT_DEPS without a testing/ directory")
  endif()
  if(tests)
    add_executable(${name}_test ${tests})
    target_link_libraries(${name}_test PRIVATE ${name} ${PKG_TEST_DEPS} GTest::gmock_main)
    if(TARGET ${name}_testing)
      target_link_libraries(${name}_test PRIVATE ${name}_testing)
    endif()
    gtest_discover_tests(${name}_test
      WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS unit)
  endif()
endfunction()

# tv_add_packages(): adds every directory below cmd, components, internal and (with
# BUILD_TESTING) tests that holds a CMakeLists.txt, so a new package needs no registration
# anywhere else. A package's CMakeLists.txt never adds subdirectories itself.
function(tv_add_packages)
  set(tops cmd components internal)
  if(BUILD_TESTING)
    list(APPEND tops tests)
  endif()
  set(lists "")
  foreach(top IN LISTS tops)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
         "${CMAKE_CURRENT_SOURCE_DIR}/${top}/*/CMakeLists.txt")
    list(APPEND lists ${found})
  endforeach()
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    get_filename_component(dir "${list_file}" DIRECTORY)
    add_subdirectory("${dir}")
  endforeach()
endfunction()
