# The layout harness over many seeds (a soak, not a timing); ctest runs a
# handful of seeds as a smoke test.
add_executable(layout_soak ${CMAKE_CURRENT_SOURCE_DIR}/layout_soak.cpp
  ${PROJECT_SOURCE_DIR}/tests/report/engine/layout_harness.cpp)
target_link_libraries(layout_soak PRIVATE kanvo_report_engine kanvo_pdf)
target_include_directories(layout_soak PRIVATE ${PROJECT_SOURCE_DIR})
if(KANVO_BUILD_TESTS)
  add_test(NAME layout_soak_smoke COMMAND layout_soak 100001 20 10)
endif()
