# lq_subsystem(<name> [DEPS <lq_x...>] [LIBS <targets...>] [UI_DEPS <targets...>])
# In the calling folder: *.cpp become lq_<name> (logic: never Qt Widgets) and
# ui/*.cpp become lq_<name>_ui (screens). Files are picked up by glob so that
# subsystems can grow without touching a shared list.
function(lq_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS;UI_DEPS" ${ARGN})
  file(GLOB logic_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB ui_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.h)
  add_library(lq_${name} STATIC ${logic_src})
  target_include_directories(lq_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(lq_${name} PUBLIC Qt6::Core Qt6::Gui Qt6::Sql Qt6::Xml ${ARG_DEPS} ${ARG_LIBS})
  if(ui_src)
    add_library(lq_${name}_ui STATIC ${ui_src})
    target_link_libraries(lq_${name}_ui PUBLIC lq_${name} Qt6::Widgets Qt6::PrintSupport ${ARG_UI_DEPS})
    set_property(GLOBAL APPEND PROPERTY LQ_SCREEN_LIBS lq_${name}_ui)
  endif()
endfunction()

# How long one test case, and the listing of a test program's cases, may run before ctest takes
# it for hung: guards only, as a busy machine (many tests at once on a few cores) runs them slowly.
set(LQ_TEST_GUARD 1800)
set(LQ_TEST_LISTING_GUARD 600)

# lq_tests(<name> [LIBS <targets...>])
# tests/<name>/*.cpp become one test program; CTest sees every case, run offscreen.
function(lq_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB test_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT test_src)
    return()
  endif()
  foreach(lib ${ARG_LIBS})
    if(NOT TARGET ${lib})
      list(REMOVE_ITEM ARG_LIBS ${lib})
    endif()
  endforeach()
  add_executable(test_${name} ${test_src})
  target_link_libraries(test_${name} PRIVATE lq_test_support ${ARG_LIBS} GTest::gtest)
  gtest_discover_tests(test_${name}
    DISCOVERY_TIMEOUT ${LQ_TEST_LISTING_GUARD}
    TEST_PREFIX "${name}."
    TEST_FILTER "-*UnderWindowManager*"
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${LQ_TEST_GUARD})
endfunction()

# lq_window_manager_tests(<name>)
# The cases UnderWindowManager* of test_<name>, each a test of its own
# (<name>.UnderWindowManager<Suite>.<Case>) on an Xvfb with openbox of its own: keys and
# clicks as the window system delivers them. tests/support/under_window_manager.sh runs
# them (the target's CROSSCOMPILING_EMULATOR, which gtest_discover_tests puts before the
# program, for the listing too); it starts the X server only where LQ_UNDER_WINDOW_MANAGER=1,
# so the listing runs the program as it is.
function(lq_window_manager_tests name)
  set_property(TARGET test_${name} PROPERTY CROSSCOMPILING_EMULATOR
    ${PROJECT_SOURCE_DIR}/tests/support/under_window_manager.sh)
  gtest_discover_tests(test_${name}
    DISCOVERY_TIMEOUT ${LQ_TEST_LISTING_GUARD}
    TEST_PREFIX "${name}."
    TEST_FILTER "*UnderWindowManager*"
    PROPERTIES ENVIRONMENT "LQ_UNDER_WINDOW_MANAGER=1" TIMEOUT ${LQ_TEST_GUARD})
endfunction()
